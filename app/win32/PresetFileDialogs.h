// The system's open-file and save-file dialogs for preset (.fxp) and bank (.fxb) files,
// opening in the remembered `BankPath` folder. User-interface thread only; modal.
#pragma once

class Settings;

// The dialog takes at most 200 characters; the path buffer holds kPresetPathBytes bytes, enough
// for any such path in UTF-8 (at most three bytes a UTF-16 unit).
constexpr int kPresetPathChars = 200;
constexpr int kPresetPathBytes = 3 * kPresetPathChars + 1;

// True when the user confirmed; `path` then holds the chosen full path in UTF-8. `pattern` is
// "*.fxp" or "*.fxb".
bool choosePresetFileToLoad(Settings& settings, char* path, const char* pattern);
bool choosePresetFileToSave(Settings& settings, char* path, const char* pattern);
