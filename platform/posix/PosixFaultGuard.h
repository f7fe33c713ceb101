// The guarded call on POSIX: processor faults inside the step (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) return to the guard instead of ending the process. Native tests use it.
#pragma once

#include "platform/FaultGuard.h"

FaultGuard& posixFaultGuard();
