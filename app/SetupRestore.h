// Putting a setup record in place of the rack: audio stopped, every slot emptied, then driver,
// routing, mutes, MIDI ports, plug-ins with their banks, programs, bypass and MIDI routes
// restored, and audio started again if it ran. User-interface thread only.
#pragma once

#include "setup/RackSetup.h"

struct LiveControl;
struct PlugCatalogue;
struct RackState;
class Services;

// UI thread. Blocks while the driver is stopped and set up and the plug-ins load. The live
// control (zones, bindings, scenes) is replaced by the setup's. Each part
// that cannot be restored (a missing driver, port or plug-in, a refused bank) is left empty
// and named in one line of the "Messages" log; the rest is restored. A plug-in missing where
// it was saved is looked for by file name in `catalogue`.
void restoreRack(RackState& r, LiveControl& live, const Services& s, const RackSetup& setup,
                 const PlugCatalogue& catalogue);

// The file name of a library path: the text after its last "\" or "/".
const char* libraryFileName(const char* path);
