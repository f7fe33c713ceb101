// Cutting a chosen preset path down to its folder and storing it as `BankPath`.
// User-interface thread only.
#include "app/PresetFolder.h"

#include <cstring>

#include "platform/Settings.h"

bool presetFolderOf(const char* path, std::string& folder) {
    const char* cut = path ? std::strrchr(path, '\\') : nullptr;
    if (!cut)
        return false;
    folder.assign(path, static_cast<std::size_t>(cut - path));
    return true;
}

void rememberPresetFolder(Settings& settings, const char* path) {
    std::string folder;
    if (!presetFolderOf(path, folder))
        return;
    settings.writeBankPath(folder);
}
