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

std::uint64_t stuckAfterMs() {
    const RackState& r = rack();
    std::uint64_t periodsMs = 0;
    if (r.sampleRate > 0.0 && r.blockSize > 0)
        periodsMs = static_cast<std::uint64_t>(kStuckPeriods * 1000.0 * r.blockSize / r.sampleRate);
    return periodsMs > kStuckFloorMs ? periodsMs : kStuckFloorMs;
}

// The slot whose block is running, -1 when the switch is elsewhere (the driver, the rack).
int runningSlot() {
    for (int i = 0; i < kSlotCount; ++i)
        if (VstPlug* plug = rack().slotPlugs[i])
            if (plug->handOver.blockRunning())
                return i;
    return -1;
}

void reportStuck(std::uint64_t insideMs) {
    char text[kPathBytes + 160];
    const int slot = runningSlot();
    if (slot >= 0) {
        VstPlug& plug = *rack().slotPlugs[slot];
        std::snprintf(text, sizeof text,
                      "Audio thread stuck: the buffer switch has not returned for %u ms; slot "
                      "%d (\"%.200s\") is running",
                      static_cast<unsigned>(insideMs), slot + 1, plug.displayName);
        StatusLog(text);
        // Its plug-in is never called again: MIDI, parameters and the editor leave it alone.
        plug.giveUpStuckPlugin();
    } else {
        std::snprintf(text, sizeof text,
                      "Audio thread stuck: the buffer switch has not returned for %u ms, "
                      "outside any slot",
                      static_cast<unsigned>(insideMs));
        StatusLog(text);
    }
    StatusLog("A stuck audio thread cannot be recovered while Zarn runs: audio stays stopped, "
              "and the driver is released when Zarn ends");
}

} // namespace

std::uint64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void watchAudioThread(std::uint64_t nowMs) {
    RackState& r = rack();
    RackState::AudioWatch& w = r.audioWatch;
    const std::uint32_t count = r.bufferSwitchCount.load(std::memory_order_relaxed);
    const bool inside = bufferSwitchActive();
    if (count != w.lastCount || !inside) {
        w.lastCount = count;
        w.stuckSinceMs = 0;
        if (w.stuck) {
            w.stuck = false;
            StatusLog("Audio thread running again");
        }
        return;
    }
    if (w.stuckSinceMs == 0) {
        w.stuckSinceMs = nowMs;
        return;
    }
    const std::uint64_t insideMs = nowMs - w.stuckSinceMs;
    if (!w.stuck && insideMs >= stuckAfterMs()) {
        w.stuck = true;
        reportStuck(insideMs);
    }
}

bool audioThreadStuck() {
    return rack().audioWatch.stuck;
}

bool waitForBufferSwitchToLeave() {
    if (!bufferSwitchActive())
        return true;
    if (audioThreadStuck())
        return false;
    const std::uint64_t start = monotonicMilliseconds();
    watchAudioThread(start);
    while (bufferSwitchActive()) {
        const std::uint64_t now = monotonicMilliseconds();
        watchAudioThread(now);
        if (audioThreadStuck())
            return false;
        yieldProcessor();
    }
    return true;
}
