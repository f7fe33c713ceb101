// The virtual ASIO driver made to crash in a call the rack makes, through the real driver list,
// COM and the SEH guard: the log names the driver and the call, the driver is given up, the
// slot keeps its plug-in, and the driver chosen afresh plays. And the driver calling the buffer
// switch with a bad half index or after stop: ignored and logged by the loop timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asio/VirtualRackRig.h"
#include "audio/AudioWatchdog.h"
#include "audio/DriverFaultReports.h"
#include "support/TestServices.h"

namespace {

using Strings = std::vector<std::string>;

bool contains(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool containsPart(const Strings& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::string crashLine(const char* call) {
    return std::string("ASIO driver \"Zarn Virtual ASIO\" crashed in ") + call +
           " and is switched off; the slots keep their plug-ins";
}

// Audio plays for a while through the driver now open; true when buffer switches ran.
bool plays(RackState& r, const Services& s) {
    const std::uint32_t before = r.bufferSwitchCount.load();
    startAudio(r, s);
    Sleep(150);
    stopAudio(r);
    return r.bufferSwitchCount.load() > before;
}

struct FaultCase {
    const char* call;
    void (*after)(RackState& r, const Services& s); // what the user does once it is set up
};

const FaultCase kFaultCases[] = {
    {"init", nullptr},
    {"getChannels", nullptr},
    {"getBufferSize", nullptr},
    {"getChannelInfo", nullptr},
    {"createBuffers", nullptr},
    {"start", [](RackState& r, const Services& s) { startAudio(r, s); }},
    {"stop",
     [](RackState& r, const Services& s) {
         startAudio(r, s);
         Sleep(50);
         stopAudio(r);
     }},
    {"disposeBuffers",
     [](RackState& r, const Services& s) {
         r.view->selectDriverEntry(-1);
         changeDriver(r, s);
     }},
    {"outputReady",
     [](RackState& r, const Services& s) {
         // On the driver's clock thread: only the notice, which the loop timer takes.
         startAudio(r, s);
         for (int i = 0; i < 200 && !r.asioDriver.faulted(); ++i)
             Sleep(10);
         EXPECT_TRUE(r.asioDriver.faulted());
         reportDriverFaults(r, monotonicMilliseconds());
     }},
};

TEST(DriverFaultOnVirtualDriver, ACrashInAnyCallGivesTheDriverUpAndTheRackPlaysOn) {
    for (const FaultCase& t : kFaultCases) {
        SCOPED_TRACE(t.call);
        VirtualRackRig rig("driver-faults");
        rig.config.set("OutputWavPath", std::string());
        ASSERT_EQ(rig.plugs[0]->loadPlugin(demoPluginPath("ZarnGain").c_str()), 1);
        rig.config.set("FaultIn", std::string(t.call));
        ASSERT_TRUE(rig.chooseVirtualDriver());
        if (t.after)
            t.after(rig.rack, rig.services);
        EXPECT_TRUE(contains(rig.view.log, crashLine(t.call)));
        EXPECT_EQ(rig.rack.asioDriver.driver(), nullptr);
        EXPECT_EQ(rig.rack.driverIndex, -1);
        EXPECT_FALSE(rig.rack.audioRunning.load());
        EXPECT_TRUE(rig.view.inputPairEntries.empty());
        EXPECT_TRUE(rig.plugs[0]->holdsPlugin());
        for (const RecordedBox& b : rig.boxes.boxes()) {
            EXPECT_NE(b.title, "ASIO error") << b.text;
        }
        // Chosen again, a new driver object plays through the same slot.
        rig.config.clear();
        rig.config.set("OutputWavPath", std::string());
        ASSERT_TRUE(rig.chooseVirtualDriver());
        EXPECT_TRUE(rig.rack.buffersCreated);
        EXPECT_TRUE(plays(rig.rack, rig.services));
        EXPECT_TRUE(rig.plugs[0]->holdsPlugin());
    }
}

TEST(DriverFaultOnVirtualDriver, ACrashInReleaseIsLoggedAndTheDriverCanBeChosenAgain) {
    VirtualRackRig rig("driver-faults");
    rig.config.set("OutputWavPath", std::string());
    rig.config.set("FaultIn", std::string("Release"));
    ASSERT_TRUE(rig.chooseVirtualDriver());
    EXPECT_TRUE(plays(rig.rack, rig.services));
    rig.view.driverSelection = -1;
    changeDriver(rig.rack, rig.services);
    EXPECT_TRUE(contains(
        rig.view.log, "ASIO driver \"Zarn Virtual ASIO\" crashed in Release and is switched off"));
    rig.config.clear();
    rig.config.set("OutputWavPath", std::string());
    ASSERT_TRUE(rig.chooseVirtualDriver());
    EXPECT_TRUE(plays(rig.rack, rig.services));
}

TEST(DriverFaultOnVirtualDriver, BadHalfIndexesAndACallAfterStopAreIgnoredAndLogged) {
    VirtualRackRig rig("driver-faults");
    rig.config.set("OutputWavPath", std::string());
    rig.config.set("BadSwitchIndex", 5u);
    rig.config.set("CallAfterStop", 1u);
    ASSERT_TRUE(rig.chooseVirtualDriver());
    // Every other block is good: those play.
    EXPECT_TRUE(plays(rig.rack, rig.services));
    Sleep(200); // the driver's call after stop
    rig.view.log.clear();
    reportDriverFaults(rig.rack, monotonicMilliseconds());
    EXPECT_TRUE(containsPart(rig.view.log, "buffer switches with a half index other than 0 or 1 "
                                           "ignored"));
    EXPECT_TRUE(
        contains(rig.view.log, "ASIO driver: 1 buffer switch before start or after stop ignored"))
        << ::testing::PrintToString(rig.view.log);
    EXPECT_NE(rig.rack.asioDriver.driver(), nullptr) << "a driver that calls wrongly stays open";
}

} // namespace
