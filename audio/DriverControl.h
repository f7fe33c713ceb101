// Everything the user-interface thread does with the ASIO driver: changing the selected driver,
// setting it up and tearing it down, starting and stopping audio, and its control panel.
#pragma once

#include <cstdint>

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
// buffer size (and the size named), a resync request and changed latencies are noted for the
// user-interface thread.
long asioMessage(long selector, long value, void* message, double* opt);

// UI thread, from the message loop (never inside another driver operation or a modal box);
// nowMs from a monotonic clock. Carries out what the driver asked for since the last call:
// changed latencies are read again (logged when they differ); a new buffer size is checked
// against the rack's (a reset only when the rack's is no longer offered or the driver named
// another); a resync restarts the slots' clocks from the driver's position at the next block;
// a reset stops audio, tears the driver down, sets it up again (its informational boxes go to
// the log) and starts audio again if it ran. A reset asked for again soon after one that
// changed nothing is carried out once more, then ignored until forgetDriverResets.
void serviceDriverRequests(RackState& r, const Services& s, std::uint64_t nowMs);
// UI thread: the user chose a driver or pressed Start / Stop; the driver's earlier resets no
// longer count as repeats (changeDriver, startAudio and stopAudio call it).
void forgetDriverResets(RackState& r);
