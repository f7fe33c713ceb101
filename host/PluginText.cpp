// Asking a plug-in for a text through a buffer of generous size, then keeping it cut.
#include "host/PluginText.h"

#include <algorithm>
#include <cstring>

void askPluginText(PluginGate& gate, VstInt32 opcode, VstInt32 index, VstIntPtr value, char* target,
                   std::size_t targetBytes) {
    if (!gate.canDispatch() || !target || targetBytes == 0)
        return;
    // The buffer starts with what the target holds, so a plug-in that writes nothing, or only
    // a few characters over it, leaves the same text as if it had been handed the target.
    char text[kPluginTextBytes] = {};
    std::memcpy(text, target, std::min(targetBytes, kPluginTextBytes - 1));
    text[std::min(targetBytes, kPluginTextBytes) - 1] = 0;
    gate.dispatch(opcode, index, value, text);
    text[kPluginTextBytes - 1] = 0;
    const std::size_t length = std::min(std::strlen(text), targetBytes - 1);
    std::memcpy(target, text, length);
    target[length] = 0;
}
