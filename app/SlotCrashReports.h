// What the user sees of a plug-in that crashed: its log line, its slot's button marked, its
// editor closed by the host. Run by the loop timer, so the audio and MIDI threads only raise
// an atomic notice and never touch a window.
#pragma once

struct RackState;

// UI thread, from the loop timer (outside any modal loop): reports every slot whose plug-in
// crashed since the last call.
void reportCrashedSlots(RackState& r);
