// The entry every plug-in of the project defines. It is exported under the names the host
// looks for ("main", "Main", "VSTPluginMain") by the build (zarn_add_plugin ... EXPORTS ...).
#pragma once

#include "host/vst2.h"

extern "C" AEffect* VSTCALLBACK pluginEntry(audioMasterCallback host);
