// The "Messages" log line of a plug-in of the other width, which runs in the host program of
// its own width (a 32-bit plug-in in Zarn64, a 64-bit one in Zarn).
#pragma once

#include <string>

struct RackState;
class VstPlug;

// The line for the slot's plug-in ("Slot 3: ZarnSynth runs in ZarnPluginHost.exe (32-bit)"),
// or empty when it runs as any other.
std::string bridgedLoadLine(const VstPlug& plug);

// UI thread, after a load: writes that line to the log when there is one.
void logBridgedLoad(const RackState& r, const VstPlug& plug);
