// Thread helpers: giving up the time slice, sleeping, an id of the calling thread, and a
// background thread's priority.
// Any thread; never called on the audio path except where a Part says so.
#pragma once

#include <cstdint>

void yieldProcessor();
// Not on the audio path: a system call that blocks the calling thread.
void sleepMilliseconds(unsigned milliseconds);
// Also on the audio path: it reads the thread's own record and makes no system call.
std::uintptr_t currentThreadId();
// A background thread (the plug-in folders' rescan): puts the calling thread at the priority of
// the user-interface thread (idle, in the rack's high-priority process), so the two share the
// processor and neither comes before audio or MIDI. POSIX threads keep their priority.
void runAtWindowPriority();
