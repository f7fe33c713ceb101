// Test set-up shared by the unit tests: installs recording message boxes, manual idle timers
// and the platform's real dynamic libraries for the life of the object, and names the
// project's plug-ins by file.
#pragma once

#include <string>

#include "audio/RackState.h"
#include "host/SlotWindows.h"
#include "platform/Services.h"
#include "support/ManualIdleTimers.h"
#include "support/RecordingMessageBoxes.h"

#if defined(_WIN32)
#include "platform/win32/Win32Services.h"
#else
#include "platform/posix/PosixDynamicLibraries.h"
#endif

class ScopedTestServices {
  public:
    RecordingMessageBoxes boxes;
    ManualIdleTimers timers;

    ScopedTestServices()
        : saved_(services()), savedWindows_(slotWindows()), savedView_(rack().view) {
        services().use(boxes);
        services().use(timers);
#if defined(_WIN32)
        services().use(win32DynamicLibraries());
#else
        services().use(posixDynamicLibraries());
#endif
    }
    ~ScopedTestServices() {
        services() = saved_;
        slotWindows() = savedWindows_;
        rack().view = savedView_;
    }
    ScopedTestServices(const ScopedTestServices&) = delete;
    ScopedTestServices& operator=(const ScopedTestServices&) = delete;

  private:
    Services saved_;
    SlotWindows savedWindows_;
    RackView* savedView_;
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
