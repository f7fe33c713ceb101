// The audio thread's watchdog and the bounded wait for the buffer switch, both on the
// user-interface thread; they read only the switch's own counters and the slots' hand-overs.
#include "audio/AudioWatchdog.h"

#include <chrono>
#include <cstdio>

#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "platform/Threads.h"

namespace {

// Turns the period limit into milliseconds and raises it to the floor. With 512 frames at 44100
// Hz, 50 periods are 580 ms and that is used; with 256 frames at 48000 Hz they are 266 ms, so 500
// applies.
std::uint64_t stuckAfterMs(const RackState& r) {
    std::uint64_t periodsMs = 0;
    // Without a rate or block size the division is skipped and the floor alone decides.
    if (r.sampleRate > 0.0 && r.blockSize > 0)
        periodsMs = static_cast<std::uint64_t>(kStuckPeriods * 1000.0 * r.blockSize / r.sampleRate);
    return periodsMs > kStuckFloorMs ? periodsMs : kStuckFloorMs;
}

// The slot whose block is running, -1 when the switch is elsewhere (the driver, the rack).
int runningSlot(const RackState& r) {
    // When several slots are inside a block at once, the lowest index is the one returned.
    for (int i = 0; i < kSlotCount; ++i)
        if (VstPlug* plug = r.slotPlugs[i])
            if (plug->handOver.blockRunning())
                return i;
    return -1;
}

void reportStuck(const RackState& r, std::uint64_t insideMs) {
    char text[kPathBytes + 160];
    const int slot = runningSlot(r);
    if (slot >= 0) {
        VstPlug& plug = *r.slotPlugs[slot];
        std::snprintf(text, sizeof text,
                      "Audio thread stuck: the buffer switch has not returned for %u ms; slot "
                      "%d (\"%.200s\") is running",
                      static_cast<unsigned>(insideMs), slot + 1, plug.displayName);
        StatusLog(r, text);
        // Its plug-in is never called again: MIDI, parameters and the editor leave it alone.
        plug.giveUpStuckPlugin();
    } else {
        std::snprintf(text, sizeof text,
                      "Audio thread stuck: the buffer switch has not returned for %u ms, "
                      "outside any slot",
                      static_cast<unsigned>(insideMs));
        StatusLog(r, text);
    }
    StatusLog(r, "A stuck audio thread cannot be recovered while Zarn runs: audio stays stopped, "
                 "and the driver is released when Zarn ends");
}

} // namespace

std::uint64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Compares two looks at the switch: the same count while still inside means no progress. Time runs
// from the first such look, not from the switch's entry.
void watchAudioThread(RackState& r, std::uint64_t nowMs) {
    RackState::AudioWatch& w = r.audioWatch;
    const std::uint32_t count = r.bufferSwitchCount.load(std::memory_order_relaxed);
    const bool inside = bufferSwitchActive(r);
    // A new count or an empty switch proves progress, so timing starts over and an earlier stuck
    // verdict is withdrawn.
    if (count != w.lastCount || !inside) {
        w.lastCount = count;
        w.stuckSinceMs = 0;
        if (w.stuck) {
            w.stuck = false;
            StatusLog(r, "Audio thread running again");
        }
        return;
    }
    // Zero means no timing is under way; this first look only stores its time.
    if (w.stuckSinceMs == 0) {
        w.stuckSinceMs = nowMs;
        return;
    }
    const std::uint64_t insideMs = nowMs - w.stuckSinceMs;
    // Once `stuck` is set, later looks skip the report, so the slot is given up and logged once
    // per incident.
    if (!w.stuck && insideMs >= stuckAfterMs(r)) {
        w.stuck = true;
        reportStuck(r, insideMs);
    }
}

// Only repeats the verdict of the last watchAudioThread call; it does not look at the switch
// itself.
bool audioThreadStuck(const RackState& r) {
    return r.audioWatch.stuck;
}

bool waitForBufferSwitchToLeave(RackState& r) {
    if (!bufferSwitchActive(r))
        return true;
    if (audioThreadStuck(r))
        return false;
    const std::uint64_t start = monotonicMilliseconds();
    // This loop holds the thread that runs the loop timer, so it has to drive the watchdog itself
    // or the wait could never end on a stuck switch.
    watchAudioThread(r, start);
    while (bufferSwitchActive(r)) {
        const std::uint64_t now = monotonicMilliseconds();
        watchAudioThread(r, now);
        if (audioThreadStuck(r))
            return false;
        yieldProcessor();
    }
    return true;
}
