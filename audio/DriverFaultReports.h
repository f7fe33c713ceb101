// What the user sees of a driver that misbehaves on its own thread: a fault there gives the
// driver up, and the buffer switches the rack ignored get a log line. Run by the loop timer.
#pragma once

#include <cstdint>

struct RackState;

// How often at most the ignored buffer switches get their log line.
constexpr std::uint64_t kIgnoredSwitchReportMs = 5000;

// UI thread, from the loop timer (never inside a driver operation or a modal box); nowMs from
// a monotonic clock. Gives up a driver that faulted in outputReady, and logs the buffer
// switches ignored since the last line, at most once every kIgnoredSwitchReportMs.
void reportDriverFaults(RackState& r, std::uint64_t nowMs);
