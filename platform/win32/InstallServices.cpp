// Installs the Win32 implementation of every platform service, at program start-up and in
// the Windows-side tests that want the real thing.
#include "platform/win32/InstallServices.h"

#include "platform/Services.h"

void installWin32Services() {
    Services& s = services();
    (void)s;
}
