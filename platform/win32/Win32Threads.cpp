// Thread helpers on Win32.
#include "platform/Threads.h"

#include <windows.h>

void yieldProcessor() {
    Sleep(0);
}

std::uintptr_t currentThreadId() {
    return static_cast<std::uintptr_t>(GetCurrentThreadId());
}
