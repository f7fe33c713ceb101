// Thread helpers on POSIX.
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

void yieldProcessor() {
    sched_yield();
}

void sleepMilliseconds(unsigned milliseconds) {
    timespec wait;
    wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // The remainder keeps this below one second, as nanosleep requires: 1500 ms becomes 1 s and
    // 500000000 ns, and 0 gives an empty wait.
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    nanosleep(&wait, nullptr);
}

std::uintptr_t currentThreadId() {
    return reinterpret_cast<std::uintptr_t>(pthread_self());
}

void runAtWindowPriority() {}
