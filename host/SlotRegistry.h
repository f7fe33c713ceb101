// Every live slot, so that the host callback can tell which slot a plug-in calls for without
// trusting the effect record (a wrapper calls back with its inner plug-in's record).
// Registration on the user-interface thread; lookups on any thread, lock- and allocation-free.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/vst2.h"
#include "platform/Threads.h"

class VstPlug;

// UI thread: a slot joins at construction and leaves at destruction.
void registerSlot(VstPlug* plug);
void unregisterSlot(VstPlug* plug);

// Any thread; never allocates, locks or blocks. The slot a host call is for: the slot whose
// own plug-in this effect is; else the slot loading on this thread, or whose call into its
// plug-in runs on this thread (an unknown or null effect); else the slot resvd1 names, if it
// is a live slot (compared, never followed); else none.
VstPlug* findCallingSlot(AEffect* effect);

// Any thread: true when some slot's block is running on the calling thread.
bool onAudioThread();

// Marks the calling thread as inside a call of a slot into its plug-in for the life of the
// object, restoring what was there before (calls nest). One mark per thread role, so only the
// thread of that role touches it: relaxed order is enough, since a lookup compares the mark
// with its own thread's id, which only that thread writes.
class ThreadMark {
  public:
    explicit ThreadMark(std::atomic<std::uintptr_t>& mark)
        : mark_(mark), outer_(mark.load(std::memory_order_relaxed)) {
        mark_.store(currentThreadId(), std::memory_order_relaxed);
    }
    ~ThreadMark() { mark_.store(outer_, std::memory_order_relaxed); }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;

  private:
    std::atomic<std::uintptr_t>& mark_;
    std::uintptr_t outer_;
};
