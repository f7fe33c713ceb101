/*
 * Words the log line for a plug-in with a known bridged width and writes it, an empty string
 * between the two steps meaning there is nothing to log.
 */
#include "app/BridgedLoads.h"

#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "host/WidthBridge.h"

std::string bridgedLoadLine(const VstPlug& plug) {
    const LibraryWidth width = plug.bridgedWidth();
    if (width == LibraryWidth::unknown)
        return "";
    return "Slot " + std::to_string(plug.slotIndex + 1) + ": " + plug.displayName + " runs in " +
           hostProgramFor(width) + " (" + widthText(width) + ")";
}

void logBridgedLoad(const RackState& r, const VstPlug& plug) {
    const std::string line = bridgedLoadLine(plug);
    if (!line.empty())
        StatusLog(r, line.c_str());
}
