// Thread helpers: giving up the time slice, sleeping, and an id of the calling thread.
// Any thread; never called on the audio path except where a Part says so.
#pragma once

#include <cstdint>

void yieldProcessor();
// Not on the audio path: a system call that blocks the calling thread.
void sleepMilliseconds(unsigned milliseconds);
// Also on the audio path: it reads the thread's own record and makes no system call.
std::uintptr_t currentThreadId();
