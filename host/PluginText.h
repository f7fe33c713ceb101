// Texts the host asks a plug-in for (program names, parameter names, labels and displays):
// asked into a buffer far larger than the documented limits, since plug-ins write past them.
#pragma once

#include <cstddef>

#include "host/PluginGate.h"

// Room given to a plug-in for any one text, as hosts give; what the rack keeps is cut shorter.
constexpr std::size_t kPluginTextBytes = 256;

// The thread of the call. Asks `opcode` (index, value) into a kPluginTextBytes buffer that
// starts as a copy of target, and copies the text back, cut to targetBytes - 1 characters and
// terminated. Without a plug-in the gate can call, the target is left as it was.
void askPluginText(PluginGate& gate, VstInt32 opcode, VstInt32 index, VstIntPtr value, char* target,
                   std::size_t targetBytes);
