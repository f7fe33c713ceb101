// The last-chance fault handler. Windows (and Wine, in RtlUserThreadStart's handler) calls the
// unhandled-exception filter for a fault no frame of the thread handled, before it ends the
// process; the fault guard's frames take every fault inside a call of the host's first, and a
// plug-in's own handlers see their faults before both. A fault the filter takes is resumed, its
// registers changed so that the thread continues in a routine that sleeps for ever, on its own
// stack below where it faulted: it never runs the plug-in's code again, holds on to whatever
// the plug-in's code held, and costs nothing but its stack.
#include "host/win32/PluginThreadFaults.h"

#include <windows.h>

#include <cstdint>

#include "host/PluginGate.h"
#include "host/PluginImages.h"
#include "platform/win32/Win32Services.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
DWORD windowThread = 0;

[[noreturn]] void parkForGood() {
    for (;;)
        Sleep(INFINITE);
}

// The thread resumes at parkForGood as if called from a return address of 0, with the stack
// pointer well below the faulting frame's and aligned as a call leaves it.
void redirectToParking(CONTEXT& context) {
    constexpr std::uintptr_t kBelow = 1024;
#if defined(_WIN64)
    std::uintptr_t sp = ((context.Rsp - kBelow) & ~std::uintptr_t{15}) - sizeof(void*);
    *reinterpret_cast<std::uintptr_t*>(sp) = 0;
    context.Rsp = sp;
    context.Rip = reinterpret_cast<DWORD64>(&parkForGood);
#else
    std::uintptr_t sp = ((context.Esp - kBelow) & ~std::uintptr_t{15}) - sizeof(void*);
    *reinterpret_cast<std::uintptr_t*>(sp) = 0;
    context.Esp = static_cast<DWORD>(sp);
    context.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&parkForGood));
#endif
}

LONG WINAPI lastChance(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (isWin32ProcessorFault(record->ExceptionCode) && GetCurrentThreadId() != windowThread) {
        constexpr int kMostOwners = 32;
        PluginGate* owners[kMostOwners];
        int ownerCount = 0;
        const int ranges =
            pluginImages().find(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress), owners,
                                kMostOwners, &ownerCount);
        if (ranges > 0) {
            // Every slot holding the library: its code and data are shared by all of them.
            for (int i = 0; i < ownerCount; ++i)
                owners[i]->lostOnOwnThread();
            redirectToParking(*pointers->ContextRecord);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void installPluginThreadFaults() {
    windowThread = GetCurrentThreadId();
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(lastChance);
    if (before != lastChance)
        previousFilter = before;
}

void keepPluginThreadFaults() {
    if (windowThread != 0)
        SetUnhandledExceptionFilter(lastChance);
}
