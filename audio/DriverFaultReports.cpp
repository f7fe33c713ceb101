// The loop timer's look at the driver: a fault raised on the driver's thread, and the counts of
// buffer switches the rack ignored, reach the log here and never from the driver's thread.
#include "audio/DriverFaultReports.h"

#include <cstdio>

#include "audio/DriverControl.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"

namespace {

void logIgnored(const RackState& r, std::uint32_t count, const char* reason) {
    if (count == 0)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "ASIO driver: %u buffer switch%s %s ignored",
                  static_cast<unsigned>(count), count == 1 ? "" : "es", reason);
    StatusLog(r, text);
}

} // namespace

void reportDriverFaults(RackState& r, std::uint64_t nowMs) {
    if (r.asioDriver && r.asioDriver.takeFaultNotice())
        giveUpFaultedDriver(r);
    RackState::IgnoredSwitches& ignored = r.ignoredSwitches;
    if (ignored.reported && nowMs - ignored.lastReportMs < kIgnoredSwitchReportMs)
        return;
    const std::uint32_t badIndex = ignored.badIndex.exchange(0);
    const std::uint32_t notStarted = ignored.notStarted.exchange(0);
    const std::uint32_t overlapping = ignored.overlapping.exchange(0);
    if (badIndex == 0 && notStarted == 0 && overlapping == 0)
        return;
    logIgnored(r, badIndex, "with a half index other than 0 or 1");
    logIgnored(r, notStarted, "before start or after stop");
    logIgnored(r, overlapping, "entered while another was running");
    ignored.reported = true;
    ignored.lastReportMs = nowMs;
}
