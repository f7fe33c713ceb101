// The system's open-file and save-file dialogs for preset (.fxp) and bank (.fxb) files,
// opening in the remembered `BankPath` folder. User-interface thread only; modal.
#pragma once

class Settings;

// The path buffer holds kPresetPathBytes bytes; the dialog fills at most 200 characters.
constexpr int kPresetPathBytes = 255;

// True when the user confirmed; `path` then holds the chosen full path. `pattern` is "*.fxp"
// or "*.fxb".
bool choosePresetFileToLoad(Settings& settings, char* path, const char* pattern);
bool choosePresetFileToSave(Settings& settings, char* path, const char* pattern);
