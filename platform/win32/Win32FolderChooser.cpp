// The shell's folder browser, shown once to ask for the plug-in folder.
// User-interface thread only; blocks while the browser is shown.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include "platform/FolderChooser.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"

namespace {

class Win32FolderChooser final : public FolderChooser {
  public:
    // The wide browser, so a folder named in letters outside the ANSI code page can be
    // chosen; it comes back as UTF-8.
    bool choosePluginFolder(std::string& folder) override {
        wchar_t displayName[MAX_PATH] = {}; // filled by the browser, not used
        BROWSEINFOW info = {};
        info.hwndOwner = nullptr;
        info.pidlRoot = nullptr; // the desktop
        info.pszDisplayName = displayName;
        info.lpszTitle = L"Please select your VST plug-ins folder.";
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
        PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&info);
        if (!items)
            return false;
        wchar_t path[MAX_PATH] = {};
        const BOOL converted = SHGetPathFromIDListW(items, path);
        CoTaskMemFree(items);
        if (!converted)
            return false;
        folder = utf8Path(path);
        return !folder.empty();
    }
};

} // namespace

FolderChooser& win32FolderChooser() {
    static Win32FolderChooser instance;
    return instance;
}
