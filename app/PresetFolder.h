// The folder of the last chosen preset or bank file, remembered as `BankPath` so that the next
// file dialog of any slot opens there. User-interface thread only.
#pragma once

#include <string>

class Settings;

// The folder part of a chosen path: everything before its last backslash ("C:\a\b.fxb" gives
// "C:\a", "C:\b.fxb" gives "C:"). False when the path has no backslash.
bool presetFolderOf(const char* path, std::string& folder);

// Stores the folder part of `path` in `settings`; nothing when it has none.
void rememberPresetFolder(Settings& settings, const char* path);
