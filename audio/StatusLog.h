// The progress log of the rack window. User-interface thread only.
#pragma once

struct RackState;

// Shows `text` in the log of the rack's window; nothing without one.
void StatusLog(const RackState& r, const char* text);
