// Exports the plug-in entry as "main" from a shared object.
#include "plugins/common/PluginEntry.h"

extern "C" __attribute__((visibility("default"))) AEffect*
exportedLowerMain(audioMasterCallback host) __asm__("main");
extern "C" AEffect* exportedLowerMain(audioMasterCallback host) {
    return pluginEntry(host);
}
