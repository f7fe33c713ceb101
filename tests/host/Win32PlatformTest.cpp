// The Win32 pieces the slot relies on, under Wine: the fault guard around a step (faults of
// several kinds, a clean step, one guard after another) and the window-less idle timers.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/FaultGuard.h"
#include "platform/IdleTimers.h"
#include "platform/win32/Win32Services.h"

namespace {

void writeHighAddress(void*) {
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0xFFFFFFF0u)) = 1;
}
void divideByZero(void* context) {
    volatile int zero = *static_cast<int*>(context);
    volatile int result = 10 / zero;
    (void)result;
}
void raiseIllegalInstruction(void*) {
    RaiseException(EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, nullptr);
}
void countStep(void* context) {
    ++*static_cast<int*>(context);
}

TEST(Win32FaultGuard, CatchesProcessorFaultsAndRunsCleanStepsToTheEnd) {
    FaultGuard& guard = win32FaultGuard();
    int zero = 0;
    int count = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(guard.run(writeHighAddress, nullptr));
        EXPECT_FALSE(guard.run(divideByZero, &zero));
        EXPECT_FALSE(guard.run(raiseIllegalInstruction, nullptr));
        EXPECT_TRUE(guard.run(countStep, &count));
    }
    EXPECT_EQ(3, count);
    // The thread's exception chain is sound afterwards: a guarded step can still be caught.
    EXPECT_FALSE(guard.run(writeHighAddress, nullptr));
}

int fired = 0;
void onTimer(TimerId) {
    ++fired;
}

TEST(Win32IdleTimers, FireOnTheStartingThreadWhileItDispatchesMessages) {
    IdleTimers& timers = win32IdleTimers();
    fired = 0;
    const TimerId timer = timers.start(10, onTimer);
    ASSERT_NE(0u, timer);
    const DWORD until = GetTickCount() + 2000;
    MSG message;
    while (fired < 2 && GetTickCount() < until) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(5);
    }
    EXPECT_GE(fired, 2);
    timers.stop(timer);
    const int afterStop = fired;
    Sleep(50);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    EXPECT_EQ(afterStop, fired);
}

} // namespace
