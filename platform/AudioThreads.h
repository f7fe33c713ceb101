// Threads for audio work beside the driver's own: a worker thread at audio priority, the
// wake-up event a parked worker sleeps on, and the number of processors to spread work over.
#pragma once

#include <memory>

// An automatic-reset wake-up: a signal wakes one wait; a signal given while nobody waits is
// kept for the next wait (several such signals count as one). A Win32 event, a semaphore on
// POSIX; never a timed wait or a condition variable.
class WakeEvent {
  public:
    WakeEvent();  // UI thread; allocates
    ~WakeEvent(); // UI thread, once nobody waits on it any more
    // Any thread; never blocks, but is a system call: kept off the audio path's normal run.
    void signal();
    // The one thread that sleeps on it; blocks until signalled.
    void wait();

    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A thread that runs `body(context)` once, started at the highest priority the system gives a
// program (time-critical, registered as "Pro Audio" with the multimedia class scheduler where
// the system has one). Destroying it waits for the body to return: the body must have been
// told to end first.
class AudioWorkerThread {
  public:
    using Body = void (*)(void* context);
    AudioWorkerThread(Body body, void* context); // UI thread; allocates
    ~AudioWorkerThread();                        // UI thread; blocks until the body returns
    // UI thread. False when the system refused to start the thread (the body never runs).
    bool started() const;

    AudioWorkerThread(const AudioWorkerThread&) = delete;
    AudioWorkerThread& operator=(const AudioWorkerThread&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
#if defined(_WIN32)
    static unsigned __stdcall run(void* impl);
#endif
};

// Any thread. The processors this program may run on (at least 1).
int processorCount();
