// Idle timers on Win32: thread timers bound to no window (SetTimer with a null window), each
// calling its procedure through one trampoline that finds it by timer id.
// User-interface thread only: the timers fire there while it dispatches messages.
#include <windows.h>

#include <map>

#include "platform/IdleTimers.h"
#include "platform/win32/Win32Services.h"

namespace {

std::map<UINT_PTR, TimerProc>& procedures() {
    static std::map<UINT_PTR, TimerProc> table;
    return table;
}

void CALLBACK trampoline(HWND, UINT, UINT_PTR timer, DWORD) {
    auto& table = procedures();
    auto it = table.find(timer);
    if (it != table.end())
        it->second(static_cast<TimerId>(timer));
}

class Win32IdleTimers final : public IdleTimers {
  public:
    TimerId start(unsigned periodMs, TimerProc proc) override {
        const UINT_PTR timer = SetTimer(nullptr, 0, periodMs, trampoline);
        if (timer != 0)
            procedures()[timer] = proc;
        return static_cast<TimerId>(timer);
    }
    void stop(TimerId timer) override {
        if (timer == 0)
            return;
        KillTimer(nullptr, static_cast<UINT_PTR>(timer));
        procedures().erase(static_cast<UINT_PTR>(timer));
    }
};

} // namespace

IdleTimers& win32IdleTimers() {
    static Win32IdleTimers instance;
    return instance;
}
