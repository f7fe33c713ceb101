// The per-buffer work of the rack: the driver's buffer switch callbacks, which run the rack
// cycle: the driver's inputs the chains read converted, the four chains, the outputs back.
#pragma once

#include "audio/ParallelChoice.h"
#include "audio/asio.h"

class Services;
struct RackState;

// UI thread, before a driver is given the callbacks below and while none of them runs: the
// rack they run on and the services whose boxes the overrun message goes to, both kept until
// unbound. The callbacks are plain C functions the driver calls, so the one rack they serve is
// kept here, the only place it is reached so.
void bindBufferSwitch(RackState& r, const Services& s);
// UI thread, once no driver can call back (or before the bound rack goes): the callbacks find
// no rack and do nothing.
void unbindBufferSwitch();
// Driver thread. Runs one buffer of the bound rack for half `doubleBufferIndex`; the
// direct-process flag is ignored. Never allocates, locks or blocks, except for the overrun message
// box.
void bufferSwitch(long doubleBufferIndex, ASIOBool directProcess);
// Driver thread. Does what bufferSwitch does; returns null.
ASIOTime* bufferSwitchTimeInfo(ASIOTime* params, long doubleBufferIndex, ASIOBool directProcess);

// The driver's buffer-switch callbacks come in sets that all run the same buffer switch, and
// only the set of the driver now open runs it: a driver given up (never stopped, see
// giveUpFaultedDriver) whose thread goes on calling the set it was handed is ignored.
// UI thread, at a driver's set-up: fills in the buffer-switch pair of `callbacks` from the
// first set not retired (the first set is bufferSwitch and bufferSwitchTimeInfo themselves)
// and makes that set the one that runs.
void chooseBufferSwitchCallbacks(ASIOCallbacks& callbacks);
// UI thread, when the open driver is given up: no set runs until the next choice, and its set
// is not handed out again (while any other is left).
void retireBufferSwitchCallbacks();

// Driver thread (inside the buffer switch). One rack cycle over `r`: converts half `half` of
// the driver's input channels some chain reads (no other), runs every chain whose slots hold a
// plug-in on its input pair (or silence) and writes into half `half` of each driver output the
// chains routed to its pair, summed and converted, or silence. Never allocates, locks or
// blocks, except for the overrun message box (shown through `s`).
void runRackCycle(RackState& r, const Services& s, int half);

// UI thread, before audio starts; allocates. Sets up how the next cycles run their chains:
// with `mode` not off and more than one processor, starts the chain workers (chains 1 to 3
// each on a thread of its own), which spin for a while after each block and then park.
// `blockMicroseconds` is the driver's block period.
void prepareParallelChains(ParallelMode mode, double blockMicroseconds);
// UI thread, once no buffer switch is inside the cycle (audio stopped). Ends the workers, at
// once when they spin; cycles from here on run serially.
void endParallelChains();
// Any thread. Whether the chain workers are running (prepared and not ended).
bool parallelChainsPrepared();
// Driver thread (or any thread while audio is stopped). Whether the next cycle runs its
// chains in parallel.
bool chainsRunInParallel();

// Driver thread at the start of a cycle, before the block's time record is made: when the
// user-interface thread has asked for a resync (resyncRequested), the rack's sample position
// starts again from the driver's (from 0 when the driver gives none). Never allocates, locks or
// blocks; calls the driver's getSamplePosition through its gate.
void takeResync(RackState& r);

// Any thread. True while any buffer switch is between its entry and its last access to the
// buffers; counts overlapping ones, so it stays true until the last of them has left.
bool bufferSwitchActive(const RackState& r);

// Driver thread at the start of a cycle, or the user-interface thread while no cycle runs:
// applies a staged set of bypass and mute changes, if one is waiting. Never allocates, locks or
// blocks.
void applyStagedSwitches(RackState& r);
