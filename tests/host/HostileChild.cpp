// A program that loads one hostile plug-in as the rack's process does (the in-process gate,
// under the rack's fault guard) and takes it to the moment it misbehaves, printing each step
// reached, so that the hostile tests can see what that plug-in does to a process that hosts
// it, from outside: whether the process ends, with which code, or freezes, and where.
//   hostile_child open <dll>        load it and open it (effOpen)
//   hostile_child block <dll>       open it, arm it, run one block
//   hostile_child dispatch <dll>    open it, arm it, make one dispatcher call
//   hostile_child storm <dll>       open it, arm it, count its host calls for 300 ms, close it
//   hostile_child overwrite <dll>   as block, with the input buffer followed by memory of the
//                                   host's own that is checked afterwards
//   hostile_child program-fault <dll>  open it with the last-chance fault handler installed,
//                                   then fault on a thread of this program's own
// Exit code 0 after "returned" or "closed": the step came back.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/InProcessGate.h"
#include "host/win32/PluginThreadFaults.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"

namespace {

std::atomic<long> hostCalls{0};

VstIntPtr VSTCALLBACK countCalls(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    hostCalls.fetch_add(1);
    return 0;
}

void step(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

DWORD WINAPI faultInProgram(void*) {
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(0xFFFFFFF0u)) = 1;
    return 0;
}

} // namespace

// The arguments come from the wide command line, as UTF-8: the plug-in's path may have letters
// outside the ANSI code page.
int main() {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3)
        return 2;
    const std::string mode = utf8Path(wide[1]);
    const std::string pluginPath = utf8Path(wide[2]);
    if (mode == "program-fault")
        installPluginThreadFaults();
    InProcessGate gate(win32DynamicLibraries());
    PluginGate::OpenFailure failure;
    step("loading");
    AEffect* plugin = gate.open(pluginPath.c_str(), countCalls, failure);
    if (!plugin) {
        step("refused");
        return 3;
    }
    step("entry");
    gate.attach(plugin, &win32FaultGuard());
    gate.dispatch(effOpen);
    step("opened");
    if (mode == "program-fault") {
        HANDLE thread = CreateThread(nullptr, 0, faultInProgram, nullptr, 0, nullptr);
        WaitForSingleObject(thread, 20000);
        step("returned");
        return 0;
    }
    if (mode == "open")
        return 0;

    gate.setParameter(0, 1.0f);
    step("armed");
    if (mode == "dispatch") {
        gate.dispatch(effGetProgram);
    } else if (mode == "storm") {
        Sleep(300);
        std::printf("calls %ld\n", hostCalls.load());
        gate.dispatch(effClose);
        step("closed");
        return 0;
    } else {
        // The input buffer and, right after it in the same block, the host's own bytes.
        constexpr int kFrames = 64;
        std::vector<float> memory(1 << 20, 0.0f);
        float* in[2] = {memory.data(), memory.data() + kFrames};
        std::vector<float> outputs(2 * kFrames);
        float* out[2] = {outputs.data(), outputs.data() + kFrames};
        gate.processReplacing(in, out, kFrames);
        if (mode == "overwrite") {
            unsigned char host[4];
            std::memcpy(host, memory.data() + 4 * kFrames, sizeof host);
            std::printf("%s, host memory %02X%02X%02X%02X\n", gate.crashed() ? "crashed" : "played",
                        host[0], host[1], host[2], host[3]);
            std::fflush(stdout);
            // The heap is wrecked: the process ends here, before anything frees into it.
            TerminateProcess(GetCurrentProcess(), 0);
        }
    }
    step("returned");
    return 0;
}
