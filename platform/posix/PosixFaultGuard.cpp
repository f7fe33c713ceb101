// The guarded call on POSIX: the fault signals jump back to the innermost recovery point of the
// faulting thread (sigsetjmp/siglongjmp). The handlers are installed once, when the guard is
// made; a fault outside any guarded step goes to the handler that was there before.
#include "platform/posix/PosixFaultGuard.h"

#include <csetjmp>
#include <signal.h>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

struct sigaction previousHandlers[kSignalCount];

// The recovery point. GCC's and Clang's own setjmp saves three words (the compiler keeps
// nothing else in registers across it), which keeps the guard cheap enough for every call on
// the audio path; AddressSanitizer must see the jump to clean up the stack it leaves, so there
// the library's sigsetjmp is used.
#if defined(__SANITIZE_ADDRESS__)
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

void onFault(int signal) {
    if (recoveryPoint)
        ZARN_JUMP_TO_RECOVERY(recoveryPoint);
    // Not ours: the previous handler takes over, and the faulting instruction runs again.
    for (int i = 0; i < kSignalCount; ++i)
        if (kFaultSignals[i] == signal)
            sigaction(signal, &previousHandlers[i], nullptr);
}

class PosixFaultGuard final : public FaultGuard {
  public:
    PosixFaultGuard() {
        struct sigaction fault = {};
        fault.sa_handler = onFault;
        sigemptyset(&fault.sa_mask);
        // The handler leaves by siglongjmp, from a signal stack of its own if there is one;
        // SA_NODEFER leaves the signal unblocked, so the jump need not restore a mask.
        fault.sa_flags = SA_NODEFER | SA_ONSTACK;
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kFaultSignals[i], &fault, &previousHandlers[i]);
    }

    // Any thread. Neither recovery point saves the signal mask, so no system call is made.
    bool run(Step step, void* context) override {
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
};

} // namespace

FaultGuard& posixFaultGuard() {
    static PosixFaultGuard instance;
    return instance;
}
