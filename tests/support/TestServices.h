// Test set-up shared by the unit tests: a service set of recording message boxes, manual idle
// timers and the platform's real dynamic libraries (null objects for the rest), and the
// project's plug-ins named by file.
#pragma once

#include <string>

#include "platform/Services.h"
#include "support/ManualIdleTimers.h"
#include "support/RecordingMessageBoxes.h"

#if defined(_WIN32)
#include "platform/win32/Win32Services.h"
#else
#include "platform/posix/PosixDynamicLibraries.h"
#endif

class TestServices {
  public:
    RecordingMessageBoxes boxes;
    ManualIdleTimers timers;

    // The test's own set: what the code under test is handed. A test swaps a service in it
    // with set.use(...) before the code under test runs.
    Services set = nullServices();

    TestServices() {
        set.use(boxes);
        set.use(timers);
#if defined(_WIN32)
        set.use(win32DynamicLibraries());
#else
        set.use(posixDynamicLibraries());
#endif
    }
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;
};

// The full path of one of the project's plug-ins, by base name ("probe" gives probe.so or
// probe.dll in the build's plug-in folder).
inline std::string pluginPath(const std::string& name) {
#if defined(_WIN32)
    return std::string(ZARN_PLUGIN_DIR) + "\\" + name + ".dll";
#else
    return std::string(ZARN_PLUGIN_DIR) + "/" + name + ".so";
#endif
}

// The same for the demo plug-ins ("ZarnSynth" and the like), which have a folder of their own.
inline std::string demoPluginPath(const std::string& name) {
#if defined(_WIN32)
    return std::string(ZARN_DEMO_PLUGIN_DIR) + "\\" + name + ".dll";
#else
    return std::string(ZARN_DEMO_PLUGIN_DIR) + "/" + name + ".so";
#endif
}
