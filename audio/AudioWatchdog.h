// The watchdog of the audio thread: on the loop timer the user-interface thread notices a
// buffer switch that has not returned for many periods, says which slot it is running, and
// gives that slot's plug-in up; stopping, closing and changing the driver then never wait on it.
#pragma once

#include <cstdint>

struct RackState;

// How long a buffer switch may stay inside before it counts as stuck: this many periods, and
// never less than kStuckFloorMs.
constexpr std::uint64_t kStuckPeriods = 50;
constexpr std::uint64_t kStuckFloorMs = 500;

// UI thread, from the loop timer; nowMs from a monotonic clock. Logs once when the audio
// thread is found stuck and once when it is seen running again. Never blocks.
void watchAudioThread(RackState& r, std::uint64_t nowMs);
// UI thread: the audio thread was found stuck and has not returned since.
bool audioThreadStuck(const RackState& r);
// UI thread: waits until no buffer switch is inside the rack, or until the audio thread counts
// as stuck (at most the stuck time); true when none is inside.
bool waitForBufferSwitchToLeave(RackState& r);
// UI thread: a monotonic clock in milliseconds.
std::uint64_t monotonicMilliseconds();
