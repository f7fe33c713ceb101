// Installs the Win32 implementation of every platform service, at program start-up and in
// the Windows-side tests that want the real thing.
#include "platform/win32/InstallServices.h"

#include "platform/Services.h"
#include "platform/win32/Win32Services.h"

void installWin32Services() {
    Services& s = services();
    s.use(win32DynamicLibraries());
    s.use(win32FaultGuard());
    s.use(win32MessageBoxes());
    s.use(win32IdleTimers());
    s.use(win32Settings());
    s.use(win32FolderListing());
    s.use(win32FolderChooser());
}
