// The fault guard of the platform a test runs on: Win32's under Wine, the POSIX one in the
// native tree.
#pragma once

#include "platform/FaultGuard.h"

#if defined(_WIN32)
#include "platform/win32/Win32Services.h"
#else
#include "platform/posix/PosixFaultGuard.h"
#endif

inline FaultGuard& platformFaultGuard() {
#if defined(_WIN32)
    return win32FaultGuard();
#else
    return posixFaultGuard();
#endif
}
