// A program with the last-chance fault handler installed and a plug-in loaded (its range known
// to the handler), in which a thread of the program's own faults: the handler must leave that
// fault alone, so the program ends with the fault's code. Started by the hostile tests, which
// check how it ended; returning 0 means the fault was swallowed.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/InProcessGate.h"
#include "host/win32/PluginThreadFaults.h"
#include "platform/win32/Win32Services.h"

namespace {

VstIntPtr VSTCALLBACK answerNothing(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    return 0;
}

DWORD WINAPI faultInProgram(void*) {
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0xFFFFFFF0u)) = 1;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    installPluginThreadFaults();
    InProcessGate gate(win32DynamicLibraries());
    PluginGate::OpenFailure failure;
    if (!gate.open(argv[1], answerNothing, failure))
        return 3;
    HANDLE thread = CreateThread(nullptr, 0, faultInProgram, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 20000);
    return 0;
}
