// The Win32 service set, for the program's start-up and the Windows-side tests that want the
// real thing.
#include "platform/win32/InstallServices.h"

#include "platform/win32/Win32Services.h"

Services win32Services() {
    Services s = nullServices();
    s.use(win32DynamicLibraries());
    s.use(win32FaultGuard());
    s.use(win32MessageBoxes());
    s.use(win32IdleTimers());
    s.use(win32Settings());
    s.use(win32FolderListing());
    s.use(win32FolderChooser());
    s.use(win32ChildPrograms());
    return s;
}
