// Everything the user-interface thread does with the ASIO driver: changing the selected driver,
// setting it up and tearing it down, starting and stopping audio, and its control panel.
#pragma once

#include "audio/asio.h"

struct RackState;
class Services;

// UI thread. Closes the open driver, sets up the one now selected in the rack window's driver
// list and refills the eight pair lists. Blocks while message boxes are shown.
void changeDriver(RackState& r, const Services& s);
// UI thread. Opens entry driverIndex and prepares it for audio; true on full success. Every
// failure has shown its message box; whatever was obtained before it stays in force.
bool setUpDriver(RackState& r, const Services& s);
// UI thread. Stops and closes the open driver and frees its buffers; waits for a running
// buffer switch to leave them first.
void tearDownDriver(RackState& r);
// UI thread. Prepares every slot, allocates the chain buffers and starts the driver.
void startAudio(RackState& r, const Services& s);
// UI thread. Stops the driver, waits for the buffer switch to leave, frees the chain buffers.
void stopAudio(RackState& r);
// UI thread. Shows the open driver's own settings dialog.
void showDriverPanel(RackState& r, const Services& s);
// UI thread, once a call through the driver's gate has faulted: logs which driver and call,
// stops using it (audio off, the buffer switch waited for, the slots switched off) and forgets
// it without another call to it; the slots keep their plug-ins, and the driver list shows no
// driver, so the user can choose any.
void giveUpFaultedDriver(RackState& r);

// Driver callbacks installed by setUpDriver. Any thread the driver chooses, also one that is not
// a Windows thread: they only note the request for serviceDriverRequests (plain memory work, no
// call out, never blocks).
// A rate change is refused: the user-interface thread shows why; nothing changes.
void sampleRateDidChange(ASIOSampleRate sRate);
// Answers which selectors the rack handles and the engine version 2; a reset request, a new
// buffer size, a resync request and changed latencies are noted for a driver reset.
long asioMessage(long selector, long value, void* message, double* opt);

// UI thread, from the message loop (never inside another driver operation or a modal box):
// carries out what the driver asked for since the last call. A reset stops audio, tears the
// driver down, sets it up again (its informational boxes go to the log) and starts audio again
// if it ran; each request and the reset are logged.
void serviceDriverRequests(RackState& r, const Services& s);
