// Installs the Win32 implementation of every platform service.
#pragma once

void installWin32Services();
