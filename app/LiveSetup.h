// The live control part of a rack setup: the key zones, the scene control, the learned MIDI
// controls, the scenes and the tempo (with its clock port and tap control), taken from the rack
// into a setup record and put back from one. User-interface thread only.
#pragma once

#include <vector>

#include "audio/RackState.h"
#include "setup/RackSetup.h"

struct LiveControl;

// UI thread. Fills the setup's live control fields from the rack and its live control.
void captureLiveControl(const RackState& r, const LiveControl& live, RackSetup& setup);

// UI thread, with the setup's ports already selected: replaces the rack's zones, scene control,
// bindings and scenes with the setup's. `positionOf` gives, for each of the setup's port
// positions, the position that port has now (-1: not there); a selection on a missing port
// becomes none, and a binding on one is dropped.
void restoreLiveControl(RackState& r, LiveControl& live, const RackSetup& setup,
                        const std::vector<int>& positionOf);
