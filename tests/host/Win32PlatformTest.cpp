// The Win32 pieces the slot relies on, under Wine: the fault guard around a step (faults of
// several kinds, a clean step, one guard after another, nested guards, another thread, a fault
// inside a plug-in library) and the window-less idle timers.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

#include "host/vst2.h"
#include "platform/FaultGuard.h"
#include "platform/IdleTimers.h"
#include "platform/win32/Win32Services.h"
#include "support/RecorderLibrary.h"
#include "support/Utf8Calls.h"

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

// A guarded step inside a guarded step: the inner guard takes the fault (it is the nearer
// handler), and the outer step runs on to its end.
struct NestedRun {
    bool inner = true;
    int after = 0;
};
void guardAFaultInside(void* context) {
    auto* run = static_cast<NestedRun*>(context);
    run->inner = win32FaultGuard().run(writeHighAddress, nullptr);
    ++run->after;
}

TEST(Win32FaultGuard, AnInnerGuardTakesItsOwnFaultAndTheOuterStepRunsOn) {
    NestedRun run;
    EXPECT_TRUE(win32FaultGuard().run(guardAFaultInside, &run));
    EXPECT_FALSE(run.inner);
    EXPECT_EQ(run.after, 1);
}

// The audio and MIDI threads guard their calls too: each thread finds its own guard.
TEST(Win32FaultGuard, CatchesAFaultOnAThreadOfItsOwn) {
    bool caught = false;
    int count = 0;
    std::thread other([&] {
        caught = !win32FaultGuard().run(writeHighAddress, nullptr);
        win32FaultGuard().run(countStep, &count);
    });
    other.join();
    EXPECT_TRUE(caught);
    EXPECT_EQ(count, 1);
}

// A fault inside a real plug-in library's call (the recorder's dispatcher, armed to fault on
// one opcode) comes back to the guard; the plug-in answers the next call as before.
struct DispatchCall {
    AEffect* effect;
    VstInt32 opcode;
    VstIntPtr result;
};
void dispatchStep(void* context) {
    auto* call = static_cast<DispatchCall*>(context);
    call->result = call->effect->dispatcher(call->effect, call->opcode, 0, 0, nullptr, 0.0f);
}

TEST(Win32FaultGuard, CatchesAFaultInsideAPluginLibrary) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    HMODULE module = GetModuleHandleW(wideText(recorder.path()).c_str());
    ASSERT_NE(module, nullptr);
    auto entry =
        reinterpret_cast<VstPluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
    ASSERT_NE(entry, nullptr);
    AEffect* effect =
        entry([](AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 0; });
    ASSERT_NE(effect, nullptr);
    recorder.control().faultArmed = 1;
    recorder.control().faultOpcode = effGetVendorVersion;
    recorder.control().faultValue = 0;
    DispatchCall faulting{effect, effGetVendorVersion, -1};
    EXPECT_FALSE(win32FaultGuard().run(dispatchStep, &faulting));
    EXPECT_EQ(faulting.result, -1); // the call never returned
    recorder.control().faultArmed = 0;
    recorder.resetLog();
    DispatchCall answered{effect, effGetVstVersion, -1};
    EXPECT_TRUE(win32FaultGuard().run(dispatchStep, &answered));
    EXPECT_EQ(recorder.opcodes(), std::vector<int>{effGetVstVersion});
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
