// Thread helpers: giving up the time slice, and an id of the calling thread.
// Any thread; never called on the audio path except where a Part says so.
#pragma once

#include <cstdint>

void yieldProcessor();
std::uintptr_t currentThreadId();
