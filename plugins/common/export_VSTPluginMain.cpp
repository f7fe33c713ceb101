// Exports the plug-in entry as "VSTPluginMain" from a shared object.
#include "plugins/common/PluginEntry.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    return pluginEntry(host);
}
