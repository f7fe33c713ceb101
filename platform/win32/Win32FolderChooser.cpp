// The shell's folder browser, shown once to ask for the plug-in folder.
// User-interface thread only; blocks while the browser is shown.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include "platform/FolderChooser.h"
#include "platform/win32/Win32Services.h"

namespace {

class Win32FolderChooser final : public FolderChooser {
  public:
    bool choosePluginFolder(std::string& folder) override {
        char displayName[MAX_PATH] = {}; // filled by the browser, not used
        BROWSEINFOA info = {};
        info.hwndOwner = nullptr;
        info.pidlRoot = nullptr; // the desktop
        info.pszDisplayName = displayName;
        info.lpszTitle = "Please select your VST plug-ins folder.";
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
        PIDLIST_ABSOLUTE items = SHBrowseForFolderA(&info);
        if (!items)
            return false;
        char path[MAX_PATH] = {};
        const BOOL converted = SHGetPathFromIDListA(items, path);
        CoTaskMemFree(items);
        if (!converted)
            return false;
        folder = path;
        return true;
    }
};

} // namespace

FolderChooser& win32FolderChooser() {
    static Win32FolderChooser instance;
    return instance;
}
