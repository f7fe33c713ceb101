// Counts the heap allocations, releases and mutex locks the whole process makes while a piece
// of work runs, to show that a real-time path does neither.
#pragma once

// AllocationCounter.cpp replaces malloc/calloc/realloc/free, operator new/delete and
// pthread_mutex_lock for the process it is linked into, so it goes into the SOURCES of each
// test executable that counts (never into a library). glibc only, and not under a sanitizer,
// which replaces the same functions itself.

struct AllocationCounts {
    int allocations, releases, locks;
};

// Zero the counters and start counting calls made from any thread. Test thread; not nested.
void startCountingAllocations();
// Stop counting and return what was counted since the start. Test thread.
AllocationCounts stopCountingAllocations();

template <typename Work> AllocationCounts countDuring(Work work) {
    startCountingAllocations();
    work();
    return stopCountingAllocations();
}
