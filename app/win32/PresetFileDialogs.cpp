// The open-file and save-file dialogs of the slot panel's preset and bank buttons.
// User-interface thread only; modal.
#include "app/win32/PresetFileDialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <cstring>
#include <string>

#include "platform/Settings.h"
#include "platform/win32/WidePaths.h"

namespace {

// "Settings (*.fxp)" *.fxp "All Files (*.*)" *.*, each text NUL-terminated, the list ended by
// a second NUL.
std::wstring filterList(const char* pattern) {
    const std::wstring widePattern = widePath(pattern);
    std::wstring filter = L"Settings (" + widePattern + L")";
    filter.push_back(L'\0');
    filter += widePattern;
    filter.push_back(L'\0');
    filter += L"All Files (*.*)";
    filter.push_back(L'\0');
    filter += L"*.*";
    filter.push_back(L'\0');
    return filter;
}

// The dialogs are the wide ones, so a folder or file named in letters outside the ANSI code
// page can be chosen; the path comes back as UTF-8, as every path of the rack.
bool choosePresetFile(Settings& settings, char* path, const char* pattern, bool save) {
    const std::wstring filter = filterList(pattern);
    std::string initialFolder;
    if (!settings.readBankPath(initialFolder))
        initialFolder.clear();
    const std::wstring wideFolder = widePath(initialFolder);

    wchar_t chosen[kPresetPathChars + 1] = {};
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = kPresetPathChars;
    dialog.lpstrInitialDir = wideFolder.empty() ? nullptr : wideFolder.c_str();
    dialog.lpstrTitle = save ? L"Save VST Preset..." : L"Load VST Preset...";
    // No default extension, no overwrite prompt, no must-exist check: the long-names flag only.
    dialog.Flags = OFN_LONGNAMES;
    if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog)))
        return false;
    const std::string text = utf8Path(chosen);
    if (text.size() >= static_cast<std::size_t>(kPresetPathBytes))
        return false;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool choosePresetFileToLoad(Settings& settings, char* path, const char* pattern) {
    return choosePresetFile(settings, path, pattern, false);
}

bool choosePresetFileToSave(Settings& settings, char* path, const char* pattern) {
    return choosePresetFile(settings, path, pattern, true);
}
