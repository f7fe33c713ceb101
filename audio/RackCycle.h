// The per-buffer work of the rack: the driver's buffer switch callbacks, which convert the
// driver's inputs, run the rack cycle through the four chains and convert the outputs back.
#pragma once

#include "audio/asio.h"

// Driver thread. Runs one buffer for half `doubleBufferIndex`; the direct-process flag is
// ignored. Never allocates, locks or blocks, except for the overrun message box.
void bufferSwitch(long doubleBufferIndex, ASIOBool directProcess);
// Driver thread. Does what bufferSwitch does; returns null.
ASIOTime* bufferSwitchTimeInfo(ASIOTime* params, long doubleBufferIndex, ASIOBool directProcess);

// Driver thread (inside the buffer switch, after the inputs are converted). One rack cycle
// over rack(): runs every chain whose slots hold a plug-in on its input pair (or silence) and
// writes into half `half` of each driver output the chains routed to its pair, summed and
// converted, or silence. Never allocates, locks or blocks, except for the overrun message box.
void runRackCycle(int half);

// Any thread. True while any buffer switch is between its entry and its last access to the
// buffers; counts overlapping ones, so it stays true until the last of them has left.
bool bufferSwitchActive();
