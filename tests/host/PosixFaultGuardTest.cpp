// The native fault guard on its own: each kind of processor fault is caught and a clean step
// runs to its end; the four-argument call hands its arguments on; the caller's registers and
// the signal mask are as before after a fault; guards nest; a thread of its own is guarded.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <thread>

#include "platform/posix/PosixFaultGuard.h"

namespace {

void writeHighAddress(void*) {
    *reinterpret_cast<volatile int*>(std::uintptr_t{0xFFFFFFF0}) = 1;
}

void divideByZero(void* context) {
    // Both through volatiles: a constant dividend of 1 is divided without a division.
    volatile int dividend = 7, zero = 0;
    *static_cast<volatile int*>(context) = dividend / zero;
}

void illegalInstruction(void*) {
    __builtin_trap();
}

void countStep(void* context) {
    ++*static_cast<int*>(context);
}

TEST(PosixFaultGuard, CatchesEachKindOfFaultAndRunsCleanStepsToTheEnd) {
    struct Case {
        const char* name;
        FaultGuard::Step step;
    };
    const Case faults[] = {
        {"access violation", writeHighAddress},
        {"integer division by zero", divideByZero},
        {"illegal instruction", illegalInstruction},
    };
    FaultGuard& guard = posixFaultGuard();
    for (const Case& c : faults) {
        SCOPED_TRACE(c.name);
        int result = 0;
        for (int round = 0; round < 100; ++round)
            ASSERT_FALSE(guard.run(c.step, &result));
        int count = 0;
        EXPECT_TRUE(guard.run(countStep, &count));
        EXPECT_EQ(1, count);
    }
    // The signal's return leaves the fault signals unblocked, as they were.
    sigset_t blocked;
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &blocked));
    EXPECT_EQ(0, sigismember(&blocked, SIGSEGV));
    EXPECT_EQ(0, sigismember(&blocked, SIGFPE));
    EXPECT_EQ(0, sigismember(&blocked, SIGILL));
}

struct Arguments {
    void *a = nullptr, *b = nullptr, *c = nullptr;
    std::intptr_t d = 0;
};
Arguments seen;

void recordArguments(void* a, void* b, void* c, std::intptr_t d) {
    seen = {a, b, c, d};
}

void faultWithArguments(void*, void*, void*, std::intptr_t) {
    writeHighAddress(nullptr);
}

TEST(PosixFaultGuard, TheFourArgumentCallHandsItsArgumentsOnAndIsGuarded) {
    FaultGuard& guard = posixFaultGuard();
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(guard.runCall(recordArguments, &a, &b, &c, -1234567));
    EXPECT_EQ(&a, seen.a);
    EXPECT_EQ(&b, seen.b);
    EXPECT_EQ(&c, seen.c);
    EXPECT_EQ(-1234567, seen.d);
    EXPECT_FALSE(guard.runCall(faultWithArguments, &a, &b, &c, 64));
}

#if defined(__x86_64__)
// Clears every register a callee must keep, then faults: what the caller kept in them is
// back only if the guard restores it.
void clobberKeptRegistersAndFault(void*) {
    asm volatile("xorl %%ebx, %%ebx\n\t"
                 "xorl %%r12d, %%r12d\n\t"
                 "xorl %%r13d, %%r13d\n\t"
                 "xorl %%r14d, %%r14d\n\t"
                 "xorl %%r15d, %%r15d\n\t"
                 "xorl %%eax, %%eax\n\t"
                 "movl $1, (%%rax)"
                 :
                 :
                 : "rax", "rbx", "r12", "r13", "r14", "r15", "memory");
}

TEST(PosixFaultGuard, TheCallersRegistersAreKeptAcrossAFault) {
    FaultGuard& guard = posixFaultGuard();
    // Six values live across every guarded call: the compiler keeps them in the registers a
    // callee must keep.
    std::uint64_t v1 = 3, v2 = 5, v3 = 7, v4 = 11, v5 = 13, v6 = 17;
    std::uint64_t e1 = 3, e2 = 5, e3 = 7, e4 = 11, e5 = 13, e6 = 17;
    for (int i = 0; i < 50; ++i) {
        const bool ran = guard.run(clobberKeptRegistersAndFault, nullptr);
        const std::uint64_t step = ran ? 100 : 1;
        v1 = v1 * 31 + step;
        v2 = v2 * 37 + v1;
        v3 = v3 * 41 + v2;
        v4 = v4 * 43 + v3;
        v5 = v5 * 47 + v4;
        v6 = v6 * 53 + v5;
        e1 = e1 * 31 + 1;
        e2 = e2 * 37 + e1;
        e3 = e3 * 41 + e2;
        e4 = e4 * 43 + e3;
        e5 = e5 * 47 + e4;
        e6 = e6 * 53 + e5;
    }
    EXPECT_EQ(e1, v1);
    EXPECT_EQ(e2, v2);
    EXPECT_EQ(e3, v3);
    EXPECT_EQ(e4, v4);
    EXPECT_EQ(e5, v5);
    EXPECT_EQ(e6, v6);
}
#endif

struct NestedRun {
    bool inner = true;
    int after = 0;
};

void guardAFaultInside(void* context) {
    auto* run = static_cast<NestedRun*>(context);
    run->inner = posixFaultGuard().run(writeHighAddress, nullptr);
    ++run->after; // the outer step goes on after the inner fault
}

TEST(PosixFaultGuard, AnInnerGuardTakesItsOwnFaultAndTheOuterStepRunsOn) {
    NestedRun run;
    EXPECT_TRUE(posixFaultGuard().run(guardAFaultInside, &run));
    EXPECT_FALSE(run.inner);
    EXPECT_EQ(1, run.after);
    // And the outer guard is the innermost again: its own fault comes back to it.
    EXPECT_FALSE(posixFaultGuard().run(writeHighAddress, nullptr));
}

TEST(PosixFaultGuard, CatchesAFaultOnAThreadOfItsOwn) {
    bool caught = false;
    int count = 0;
    std::thread worker([&] {
        caught = !posixFaultGuard().run(writeHighAddress, nullptr);
        posixFaultGuard().run(countStep, &count);
    });
    worker.join();
    EXPECT_TRUE(caught);
    EXPECT_EQ(1, count);
}

} // namespace
