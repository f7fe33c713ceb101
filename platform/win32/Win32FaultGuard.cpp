// The guarded call on Win32: a processor fault (access violation, illegal instruction, divide
// by zero...) inside the step returns to the guard instead of ending the program.
// Any thread; the frame lives in the calling thread's own exception chain.
//
// MSVC has __try/__except. MinGW g++ has not, so on i686 the guard registers an exception
// frame of its own at the head of the thread's frame chain: handlers the plug-in installed
// itself (inside the step) still see their faults first, and only a fault nobody below
// handles reaches ours, which unwinds the frames below it and jumps back to a recovery point.
#include <windows.h>

#include <csetjmp>

#include "platform/FaultGuard.h"
#include "platform/win32/Win32Services.h"

namespace {

bool isProcessorFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return true;
    default:
        return false;
    }
}

#if defined(_MSC_VER)

int filterFault(DWORD code) {
    return isProcessorFault(code) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

class Win32FaultGuard final : public FaultGuard {
  public:
    bool run(Step step, void* context) override {
        __try {
            step(context);
        } __except (filterFault(GetExceptionCode())) {
            return false;
        }
        return true;
    }
};

#else

// GCC 12 takes the TEB read of NtCurrentTeb (fs:[0x18]) for an out-of-bounds access.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"

// The guard's frame in the thread's exception chain; the record must come first.
struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD record;
    jmp_buf* recovery;
};

EXCEPTION_DISPOSITION NTAPI onException(EXCEPTION_RECORD* exception, void* establisherFrame,
                                        CONTEXT*, void*) {
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    if (!isProcessorFault(exception->ExceptionCode))
        return ExceptionContinueSearch;
    auto* frame = static_cast<GuardFrame*>(establisherFrame);
    // Frames the plug-in registered below ours get their unwind calls, and the chain's head
    // becomes our frame again.
    RtlUnwind(establisherFrame, nullptr, exception, nullptr);
    longjmp(*frame->recovery, 1);
}

NT_TIB* threadBlock() {
    return reinterpret_cast<NT_TIB*>(NtCurrentTeb());
}

class Win32FaultGuard final : public FaultGuard {
  public:
    bool run(Step step, void* context) override {
        jmp_buf point;
        GuardFrame frame;
        frame.record.Next = threadBlock()->ExceptionList;
        frame.record.Handler = onException;
        frame.recovery = &point;
        if (setjmp(point) == 0) {
            threadBlock()->ExceptionList = &frame.record;
            step(context);
            threadBlock()->ExceptionList = frame.record.Next;
            return true;
        }
        // Back from a fault: the chain continues where it did before the step.
        threadBlock()->ExceptionList = frame.record.Next;
        return false;
    }
};

#pragma GCC diagnostic pop

#endif

} // namespace

FaultGuard& win32FaultGuard() {
    static Win32FaultGuard instance;
    return instance;
}
