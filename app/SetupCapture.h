// Taking the rack as it stands into a setup record: the selected driver, routing, MIDI ports,
// every slot that holds a plug-in with its whole state, and the live control. User-interface
// thread only.
#pragma once

#include "setup/RackSetup.h"

struct LiveControl;
struct RackState;
class Services;

// UI thread. Blocks while each slot's state is taken. A slot whose plug-in hands over no
// usable state is kept without a bank, and a line in the "Messages" log says so.
RackSetup captureRack(const RackState& r, const LiveControl& live, const Services& s);
