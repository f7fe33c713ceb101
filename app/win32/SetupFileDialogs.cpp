// The open-file and save-file dialogs of the Setup buttons, with the "Rack Setups (*.zrk)"
// filter and the setup folder remembered beside the program's other registry values.
// User-interface thread only; modal.
#include "app/win32/SetupFileDialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <string>

#include "app/PresetFolder.h"
#include "app/SetupFiles.h"
#include "audio/RackState.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace {

constexpr DWORD kSetupPathChars = MAX_PATH;

// "Rack Setups (*.zrk)" *.zrk "All Files (*.*)" *.*, each NUL-terminated, the list ended by a
// second NUL.
const char kFilter[] = "Rack Setups (*.zrk)\0*.zrk\0All Files (*.*)\0*.*\0";

bool chooseSetupFile(Settings& settings, std::string& path, bool save) {
    std::string initialFolder;
    if (!settings.readSetupFolder(initialFolder))
        initialFolder.clear();
    char buffer[kSetupPathChars] = {};
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = kSetupPathChars;
    dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    dialog.lpstrTitle = save ? "Save Rack Setup..." : "Load Rack Setup...";
    // A name typed without an extension gets ".zrk"; saving over a setup asks first.
    dialog.lpstrDefExt = "zrk";
    dialog.Flags = OFN_LONGNAMES | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    if (!(save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)))
        return false;
    path = buffer;
    return true;
}

void rememberSetupFolder(Settings& settings, const std::string& path) {
    std::string folder;
    if (!presetFolderOf(path.c_str(), folder))
        return;
    settings.writeSetupFolder(folder);
}

} // namespace

void loadSetupFromDialog(RackState& rack, LiveControl& live, const Services& services,
                         const PlugCatalogue& catalogue) {
    std::string path;
    if (chooseSetupFile(services.settings(), path, false) &&
        loadRackSetup(rack, live, services, path.c_str(), catalogue))
        rememberSetupFolder(services.settings(), path);
}

void saveSetupFromDialog(RackState& rack, const LiveControl& live, const Services& services) {
    std::string path;
    if (chooseSetupFile(services.settings(), path, true) &&
        saveRackSetup(rack, live, services, path.c_str()))
        rememberSetupFolder(services.settings(), path);
}
