// An idle-timer double: hands out ids, remembers running timers, and fires them only when the
// test says so (fire or fireAll), on the test's thread.
#pragma once

#include <map>

#include "platform/IdleTimers.h"

class ManualIdleTimers final : public IdleTimers {
  public:
    TimerId start(unsigned periodMs, TimerProc proc) override {
        const TimerId id = next_++;
        running_[id] = {periodMs, proc};
        return id;
    }
    void stop(TimerId timer) override { running_.erase(timer); }
    void fire(TimerId timer) {
        auto it = running_.find(timer);
        if (it != running_.end())
            it->second.proc(timer);
    }
    void fireAll() {
        const auto copy = running_;
        for (const auto& entry : copy)
            entry.second.proc(entry.first);
    }
    bool isRunning(TimerId timer) const { return running_.count(timer) != 0; }
    unsigned periodOf(TimerId timer) const {
        auto it = running_.find(timer);
        return it == running_.end() ? 0 : it->second.periodMs;
    }
    std::size_t runningCount() const { return running_.size(); }

  private:
    struct Timer {
        unsigned periodMs;
        TimerProc proc;
    };
    TimerId next_ = 100;
    std::map<TimerId, Timer> running_;
};
