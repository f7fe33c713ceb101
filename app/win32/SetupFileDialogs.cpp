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
#include "platform/win32/WidePaths.h"

namespace {

constexpr DWORD kSetupPathChars = MAX_PATH;

// "Rack Setups (*.zrk)" *.zrk "All Files (*.*)" *.*, each NUL-terminated, the list ended by a
// second NUL.
const wchar_t kFilter[] = L"Rack Setups (*.zrk)\0*.zrk\0All Files (*.*)\0*.*\0";

// The wide dialogs, so a setup in a folder named in letters outside the ANSI code page can be
// chosen; the path comes back as UTF-8.
bool chooseSetupFile(Settings& settings, std::string& path, bool save) {
    std::string initialFolder;
    if (!settings.readSetupFolder(initialFolder))
        initialFolder.clear();
    const std::wstring wideFolder = widePath(initialFolder);
    wchar_t buffer[kSetupPathChars] = {};
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = kSetupPathChars;
    dialog.lpstrInitialDir = wideFolder.empty() ? nullptr : wideFolder.c_str();
    dialog.lpstrTitle = save ? L"Save Rack Setup..." : L"Load Rack Setup...";
    // A name typed without an extension gets ".zrk"; saving over a setup asks first.
    dialog.lpstrDefExt = L"zrk";
    dialog.Flags = OFN_LONGNAMES | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog)))
        return false;
    path = utf8Path(buffer);
    return !path.empty();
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
