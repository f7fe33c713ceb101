// The guarded call on Win32: a processor fault (access violation, illegal instruction, divide
// by zero...) inside the step returns to the guard instead of ending the program.
// Any thread; the frame lives in the calling thread's own exception chain.
//
// MSVC has __try/__except. MinGW g++ has not, so on i686 the guard registers an exception
// frame of its own at the head of the thread's frame chain: handlers the plug-in installed
// itself (inside the step) still see their faults first, and only a fault nobody below
// handles reaches ours, which unwinds the frames below it and jumps back to a recovery point.
// x86-64 Windows keeps no such chain: it finds a frame's handler in the unwind tables of the
// function that owns the frame, so there the guard is a small function whose tables name it.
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

#elif defined(__x86_64__)

extern "C" {
// The guarded call itself (assembly, below): calls step(context) and returns 1, or returns 0
// when the handler resumes it at zarnGuardedStepFault after a fault.
int zarnGuardedStep(FaultGuard::Step step, void* context);
void zarnGuardedStepFault();

// The handler that zarnGuardedStep's unwind data names. It is asked only about faults that no
// handler of the plug-in's (below the guard) took. The unwind runs the cleanups of every frame
// between the fault and the guard, as for a C++ exception, and resumes the guard with 0.
[[gnu::used]] EXCEPTION_DISPOSITION zarnOnGuardedFault(EXCEPTION_RECORD* exception,
                                                       void* establisherFrame, CONTEXT* context,
                                                       DISPATCHER_CONTEXT* dispatcher) {
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    if (!isProcessorFault(exception->ExceptionCode))
        return ExceptionContinueSearch;
    RtlUnwindEx(establisherFrame, reinterpret_cast<void*>(&zarnGuardedStepFault), exception,
                nullptr, context, dispatcher->HistoryTable);
    return ExceptionContinueSearch; // not reached: the unwind resumes the guard
}
}

// 40 bytes of frame: the callee's 32-byte home area, and the stack back on a 16-byte boundary.
// After the unwind the stack pointer is the one of the frame's body, so the fault label shares
// the epilogue; RAX is the unwind's return value, 0.
asm(R"(
    .text
    .p2align 4
    .globl zarnGuardedStep
    .def zarnGuardedStep; .scl 2; .type 32; .endef
    .seh_proc zarnGuardedStep
zarnGuardedStep:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler zarnOnGuardedFault, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
    jmp 1f
    .globl zarnGuardedStepFault
zarnGuardedStepFault:
    xorl %eax, %eax
1:
    addq $40, %rsp
    retq
    .seh_endproc
)");

class Win32FaultGuard final : public FaultGuard {
  public:
    bool run(Step step, void* context) override { return zarnGuardedStep(step, context) != 0; }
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
    // The same frame around a call of four arguments, so the block calls are not packed into
    // a step (setjmp keeps the frame in this function: it is not shared through a helper).
    bool runCall(Call call, void* a, void* b, void* c, std::intptr_t d) override {
        jmp_buf point;
        GuardFrame frame;
        frame.record.Next = threadBlock()->ExceptionList;
        frame.record.Handler = onException;
        frame.recovery = &point;
        if (setjmp(point) == 0) {
            threadBlock()->ExceptionList = &frame.record;
            call(a, b, c, d);
            threadBlock()->ExceptionList = frame.record.Next;
            return true;
        }
        threadBlock()->ExceptionList = frame.record.Next;
        return false;
    }
};

#pragma GCC diagnostic pop

#endif

} // namespace

bool isWin32ProcessorFault(unsigned long code) {
    return isProcessorFault(code);
}

FaultGuard& win32FaultGuard() {
    static Win32FaultGuard instance;
    return instance;
}
