// Thread timers without a window: the slots' 40 ms idle timers. They fire on the thread that
// started them while it dispatches messages. User-interface thread only.
#pragma once

#include <cstdint>

using TimerId = std::uintptr_t;
using TimerProc = void (*)(TimerId timer);

class IdleTimers {
  public:
    virtual ~IdleTimers() = default;
    virtual TimerId start(unsigned periodMs, TimerProc proc) = 0;
    virtual void stop(TimerId timer) = 0;
};
