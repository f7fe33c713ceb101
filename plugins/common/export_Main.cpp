// Exports the plug-in entry as "Main" from a shared object.
#include "plugins/common/PluginEntry.h"

extern "C" __attribute__((visibility("default"))) AEffect* Main(audioMasterCallback host) {
    return pluginEntry(host);
}
