// The shell's folder browser, asked once for the plug-in folder when none is stored.
// User-interface thread only; blocks while the browser is shown.
#pragma once

#include <string>

class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    // True with the chosen file-system folder; false when the user cancels.
    virtual bool choosePluginFolder(std::string& folder) = 0;
};
