// Thread helpers on POSIX.
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>

void yieldProcessor() {
    sched_yield();
}

std::uintptr_t currentThreadId() {
    return reinterpret_cast<std::uintptr_t>(pthread_self());
}
