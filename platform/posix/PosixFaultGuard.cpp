// The guarded call on POSIX: the fault signals jump back to a recovery point set before the
// step (sigsetjmp/siglongjmp), and the previous handlers are put back afterwards.
// User-interface thread only; one guarded step at a time.
#include "platform/posix/PosixFaultGuard.h"

#include <csetjmp>
#include <signal.h>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

sigjmp_buf* recoveryPoint = nullptr;

void onFault(int) {
    if (recoveryPoint)
        siglongjmp(*recoveryPoint, 1);
}

class PosixFaultGuard final : public FaultGuard {
  public:
    bool run(Step step, void* context) override {
        struct sigaction fault = {};
        fault.sa_handler = onFault;
        sigemptyset(&fault.sa_mask);
        // The handler leaves by siglongjmp, from a signal stack of its own if there is one.
        fault.sa_flags = SA_NODEFER | SA_ONSTACK;
        struct sigaction previous[kSignalCount];
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kFaultSignals[i], &fault, &previous[i]);

        sigjmp_buf point;
        sigjmp_buf* outer = recoveryPoint;
        bool completed = false;
        if (sigsetjmp(point, 1) == 0) {
            recoveryPoint = &point;
            step(context);
            completed = true;
        }
        recoveryPoint = outer;
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kFaultSignals[i], &previous[i], nullptr);
        return completed;
    }
};

} // namespace

FaultGuard& posixFaultGuard() {
    static PosixFaultGuard instance;
    return instance;
}
