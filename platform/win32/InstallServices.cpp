// Installs the Win32 implementation of every platform service, at program start-up and in
// the Windows-side tests that want the real thing.
#include "platform/win32/InstallServices.h"

#include "platform/Services.h"
#include "platform/win32/Win32Services.h"

void installWin32Services() {
    Services& s = services();
    s.libraries = &win32DynamicLibraries();
    s.guard = &win32FaultGuard();
    s.boxes = &win32MessageBoxes();
    s.timers = &win32IdleTimers();
    s.settings = &win32Settings();
    s.folders = &win32FolderListing();
    s.folderChooser = &win32FolderChooser();
}
