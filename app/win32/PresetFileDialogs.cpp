// The open-file and save-file dialogs of the slot panel's preset and bank buttons.
// User-interface thread only; modal.
#include "app/win32/PresetFileDialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <string>

#include "platform/Settings.h"

namespace {

// "Settings (*.fxp)" *.fxp "All Files (*.*)" *.*, each text NUL-terminated, the list ended by
// a second NUL.
std::string filterList(const char* pattern) {
    std::string filter = std::string("Settings (") + pattern + ")";
    filter.push_back('\0');
    filter += pattern;
    filter.push_back('\0');
    filter += "All Files (*.*)";
    filter.push_back('\0');
    filter += "*.*";
    filter.push_back('\0');
    return filter;
}

bool choosePresetFile(Settings& settings, char* path, const char* pattern, bool save) {
    const std::string filter = filterList(pattern);
    std::string initialFolder;
    if (!settings.readBankPath(initialFolder))
        initialFolder.clear();

    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = 200;
    dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    dialog.lpstrTitle = save ? "Save VST Preset..." : "Load VST Preset...";
    // No default extension, no overwrite prompt, no must-exist check: the long-names flag only.
    dialog.Flags = OFN_LONGNAMES;
    return (save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)) != FALSE;
}

} // namespace

bool choosePresetFileToLoad(Settings& settings, char* path, const char* pattern) {
    return choosePresetFile(settings, path, pattern, false);
}

bool choosePresetFileToSave(Settings& settings, char* path, const char* pattern) {
    return choosePresetFile(settings, path, pattern, true);
}
