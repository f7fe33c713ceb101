// The guarded call on POSIX: a fault signal inside a step returns to the innermost guard of the
// faulting thread. The handlers are installed once, when the guard is made; a fault outside any
// guarded step goes to the handler that was there before.
#include "platform/posix/PosixFaultGuard.h"

#include <csetjmp>
#include <signal.h>
#include <ucontext.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_GUARD_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZARN_GUARD_UNDER_ASAN 1
#endif

// On x86-64 the guard is a small assembly frame (below): it saves the registers the step must
// keep and links itself as the thread's innermost guard, and the handler resumes the faulting
// thread there by rewriting the signal's context, so the normal path is a few stores and loads
// and no recovery point is set up in C++. Elsewhere, and under AddressSanitizer (which must
// see the jump to clean up the stack it leaves), a recovery point jumped to from the handler.
#if defined(__x86_64__) && !defined(ZARN_GUARD_UNDER_ASAN)
#define ZARN_GUARD_FRAME 1
#endif

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

struct sigaction previousHandlers[kSignalCount];

// Not ours: the previous handler takes over, and the faulting instruction runs again.
void passOn(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kFaultSignals[i] == signal)
            sigaction(signal, &previousHandlers[i], nullptr);
}

} // namespace

#if defined(ZARN_GUARD_FRAME)

extern "C" {
// The innermost guard frame of this thread (its stack pointer after the frame is built); null
// outside any. Read and written by the assembly below and by the handler.
[[gnu::visibility("hidden")]] thread_local void* zarnGuardFrame = nullptr;
// Calls call(a, b, c, d) and returns true; returns false when the handler resumed it at
// zarnGuardedCallFault after a fault (the stack pointer back at the frame). zarnGuardedStep
// is the same code for a step of one argument: what it finds in the other argument registers
// it ignores.
[[gnu::visibility("hidden")]] bool zarnGuardedCall(FaultGuard::Call call, void* a, void* b, void* c,
                                                   std::intptr_t d);
[[gnu::visibility("hidden")]] bool zarnGuardedStep(FaultGuard::Step step, void* context);
[[gnu::visibility("hidden")]] void zarnGuardedCallFault();
}

// The frame: the six registers the System V ABI has a callee keep, then the outer frame's
// link; 56 bytes, so the call is made on a 16-byte boundary. The unwind notes let an exception
// or a debugger pass through it.
asm(R"(
    .text
    .p2align 4
    .globl zarnGuardedCall
    .hidden zarnGuardedCall
    .type zarnGuardedCall, @function
    .globl zarnGuardedStep
    .hidden zarnGuardedStep
    .type zarnGuardedStep, @function
zarnGuardedCall:
zarnGuardedStep:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbp, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    movq zarnGuardFrame@gottpoff(%rip), %rax
    pushq %fs:(%rax)
    .cfi_adjust_cfa_offset 8
    movq %rsp, %fs:(%rax)
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %rcx
    callq *%rax
    movl $1, %eax
.Lzarn_guard_leave:
    movq zarnGuardFrame@gottpoff(%rip), %rcx
    .cfi_remember_state
    popq %fs:(%rcx)
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r15
    popq %r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r14
    popq %r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r13
    popq %r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore %r12
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbx
    popq %rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore %rbp
    retq
    .cfi_restore_state
    .globl zarnGuardedCallFault
    .hidden zarnGuardedCallFault
zarnGuardedCallFault:
    xorl %eax, %eax
    jmp .Lzarn_guard_leave
    .cfi_endproc
    .size zarnGuardedCall, .-zarnGuardedCall
)");

namespace {

// The faulting thread resumes in its innermost guard frame, which restores the registers and
// the outer link and returns 0. The signal's return restores the signal mask.
void onFault(int signal, siginfo_t*, void* context) {
    if (void* frame = zarnGuardFrame) {
        mcontext_t& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
        machine.gregs[REG_RSP] = reinterpret_cast<greg_t>(frame);
        machine.gregs[REG_RIP] = reinterpret_cast<greg_t>(&zarnGuardedCallFault);
        return;
    }
    passOn(signal);
}

bool runGuarded(FaultGuard::Step step, void* context) {
    return zarnGuardedStep(step, context);
}

bool runGuardedCall(FaultGuard::Call call, void* a, void* b, void* c, std::intptr_t d) {
    return zarnGuardedCall(call, a, b, c, d);
}

} // namespace

#else

namespace {

// The recovery point. GCC's and Clang's own setjmp saves three words (the compiler keeps
// nothing else in registers across it); under AddressSanitizer the library's sigsetjmp.
#if defined(ZARN_GUARD_UNDER_ASAN)
struct RecoveryPoint {
    sigjmp_buf buffer;
};
#define ZARN_SET_RECOVERY(point) sigsetjmp((point).buffer, 0)
#define ZARN_JUMP_TO_RECOVERY(point) siglongjmp((point)->buffer, 1)
#else
struct RecoveryPoint {
    void* buffer[5];
};
#define ZARN_SET_RECOVERY(point) __builtin_setjmp((point).buffer)
#define ZARN_JUMP_TO_RECOVERY(point) __builtin_longjmp((point)->buffer, 1)
#endif

// The innermost guarded step of this thread; null outside any.
thread_local RecoveryPoint* recoveryPoint = nullptr;

void onFault(int signal, siginfo_t*, void*) {
    if (recoveryPoint)
        ZARN_JUMP_TO_RECOVERY(recoveryPoint);
    passOn(signal);
}

// Neither recovery point saves the signal mask, so no system call is made.
bool runGuarded(FaultGuard::Step step, void* context) {
    RecoveryPoint point;
    RecoveryPoint* const outer = recoveryPoint;
    if (ZARN_SET_RECOVERY(point) == 0) {
        recoveryPoint = &point;
        step(context);
        recoveryPoint = outer;
        return true;
    }
    recoveryPoint = outer;
    return false;
}

} // namespace

#endif

namespace {

class PosixFaultGuard final : public FaultGuard {
  public:
    PosixFaultGuard() {
        struct sigaction fault = {};
        fault.sa_sigaction = onFault;
        sigemptyset(&fault.sa_mask);
        // The handler may leave by a jump, from a signal stack of its own if there is one;
        // SA_NODEFER leaves the signal unblocked, so the jump need not restore a mask.
        fault.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kFaultSignals[i], &fault, &previousHandlers[i]);
    }

    // Any thread; no system call when nothing faults.
    bool run(Step step, void* context) override { return runGuarded(step, context); }
#if defined(ZARN_GUARD_FRAME)
    // The frame calls it itself: nothing is packed.
    bool runCall(Call call, void* a, void* b, void* c, std::intptr_t d) override {
        return runGuardedCall(call, a, b, c, d);
    }
#endif
};

} // namespace

FaultGuard& posixFaultGuard() {
    static PosixFaultGuard instance;
    return instance;
}
