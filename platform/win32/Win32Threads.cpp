// Thread helpers on Win32.
#include "platform/Threads.h"

#include <windows.h>

// Wraps Win32 calls that act on the calling thread; Sleep(0) yields without a timed wait.
void yieldProcessor() {
    Sleep(0);
}

void sleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

// Unique only while the thread lives; Windows may reuse the id afterwards.
std::uintptr_t currentThreadId() {
    return static_cast<std::uintptr_t>(GetCurrentThreadId());
}

void runAtWindowPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
}
