// A driver that faults in a call the rack makes, and one that calls the buffer switch when it
// must not: the driver is given up without another call, the log names it and the call, the
// slots keep their plug-ins, another driver plays; garbage buffer switches touch nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/DriverFaultReports.h"
#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"
#include "support/PlatformFaultGuard.h"
#include "support/TestServices.h"

namespace {

using Strings = std::vector<std::string>;
constexpr long kFrames = 16;

FakeAsioConfig smallDriver(const std::string& faultIn = "") {
    FakeAsioConfig c;
    c.minimumSize = kFrames;
    c.preferredSize = kFrames;
    c.faultIn = faultIn;
    return c;
}

std::string crashLine(const std::string& driver, const std::string& call) {
    return "ASIO driver \"" + driver + "\" crashed in " + call +
           " and is switched off; the slots keep their plug-ins";
}

bool contains(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// How a case reaches the faulting call: the set-up alone, or set-up and then an operation.
struct FaultCase {
    const char* call;
    // What the user does once it is set up.
    void (*after)(FakeAsioDriver& driver, RackState& r, const Services& s);
};

class DriverFault : public ::testing::TestWithParam<FaultCase> {
  protected:
    RackTestRig rig;
    VstPlug plug{rig.services.set, rig.windows};

    DriverFault() {
        rig.services.set.use(platformFaultGuard());
        plug.slotIndex = 0;
        rig.rack.slotPlugs[0] = &plug;
    }
    ~DriverFault() override {
        if (rig.rack.audioRunning.load())
            stopAudio(rig.rack);
        rig.rack.slotPlugs[0] = nullptr;
    }
};

TEST_P(DriverFault, GivesTheDriverUpWithoutAnotherCallAndKeepsTheSlots) {
    const FaultCase& t = GetParam();
    ASSERT_EQ(plug.loadPlugin(demoPluginPath("ZarnGain").c_str()), 1);
    FakeAsioDriver& driver = rig.add(smallDriver(t.call), "Broken ASIO");
    rig.view.driverSelection = 0;
    changeDriver(rig.rack, rig.services.set);
    if (t.after)
        t.after(driver, rig.rack, rig.services.set);

    EXPECT_TRUE(contains(rig.view.log, crashLine("Broken ASIO", t.call)));
    const Strings calls = driver.calls();
    ASSERT_FALSE(calls.empty());
    // The faulting call was the last (getChannelInfo and outputReady are not recorded).
    if (std::string(t.call) != "getChannelInfo" && std::string(t.call) != "outputReady") {
        EXPECT_EQ(calls.back(), t.call);
    }
    // Its thread calling on is ignored and calls nothing.
    const long ready = driver.outputReadyCount.load();
    driver.fireCopiedBufferSwitch(1);
    EXPECT_EQ(driver.outputReadyCount.load(), ready);
    EXPECT_EQ(driver.calls(), calls);

    // None open, none selected, no pairs, audio off, the entry forgotten, never closed (no
    // Release), no error box, the plug-in still in its slot.
    const RackState& r = rig.rack;
    EXPECT_EQ(r.asioDriver.driver(), nullptr);
    EXPECT_EQ(r.driverIndex, -1);
    EXPECT_EQ(rig.view.driverSelection, -1);
    EXPECT_TRUE(rig.view.inputPairEntries.empty());
    EXPECT_FALSE(r.audioRunning.load());
    EXPECT_FALSE(r.buffersCreated);
    EXPECT_TRUE(r.bufferInfos.empty());
    EXPECT_TRUE(contains(rig.drivers.calls, "abandon 0"));
    EXPECT_FALSE(contains(rig.drivers.calls, "close 0"));
    EXPECT_TRUE(plug.holdsPlugin());
    for (const RecordedBox& b : rig.services.boxes.boxes()) {
        EXPECT_NE(b.title, "ASIO error") << b.text;
    }

    // Another driver plays through the same slot.
    FakeAsioDriver& second = rig.add(smallDriver(), "Second ASIO");
    rig.view.driverSelection = 1;
    changeDriver(rig.rack, rig.services.set);
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(r.audioRunning.load());
    second.setInput(0, 0, std::vector<float>(kFrames, 0.5f));
    second.fireBufferSwitch(0);
    const std::vector<float> played = second.output<float>(0, 0, kFrames);
    EXPECT_NE(played, std::vector<float>(kFrames, 0.0f));
    EXPECT_EQ(std::count(played.begin(), played.end(), played[0]), kFrames);
    EXPECT_EQ(second.outputReadyCount.load(), 1);
    // The broken driver's thread, still calling what it was handed, finds nothing to do.
    second.fillAll(0x5A);
    driver.fireCopiedBufferSwitch(0);
    EXPECT_TRUE(second.untouched(0x5A));
    EXPECT_EQ(second.outputReadyCount.load(), 1);
    EXPECT_EQ(driver.outputReadyCount.load(), ready);
}

const FaultCase kFaultCases[] = {
    {"init", nullptr},
    {"getChannels", nullptr},
    {"getSampleRate", nullptr},
    {"getBufferSize", nullptr},
    {"getChannelInfo", nullptr},
    {"createBuffers", nullptr},
    {"getLatencies", nullptr},
    {"start", [](FakeAsioDriver&, RackState& r, const Services& s) { startAudio(r, s); }},
    {"stop",
     [](FakeAsioDriver&, RackState& r, const Services& s) {
         startAudio(r, s);
         stopAudio(r);
     }},
    {"disposeBuffers",
     [](FakeAsioDriver&, RackState& r, const Services& s) {
         // Choosing no driver tears the open one down.
         r.view->selectDriverEntry(-1);
         changeDriver(r, s);
     }},
    {"controlPanel",
     [](FakeAsioDriver&, RackState& r, const Services& s) {
         startAudio(r, s);
         showDriverPanel(r, s);
     }},
    {"outputReady",
     [](FakeAsioDriver& driver, RackState& r, const Services& s) {
         startAudio(r, s);
         // On the driver's thread only the notice is raised; the loop timer gives it up.
         driver.fireBufferSwitch(0);
         EXPECT_TRUE(r.asioDriver.faulted());
         EXPECT_TRUE(r.audioRunning.load());
         reportDriverFaults(r, 1000);
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryCall, DriverFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.call);
                         });

// A box that, while the overrun box of one buffer switch is up, has another thread of the
// driver call the buffer switch, and waits for it.
class OtherThreadSwitchBoxes final : public MessageBoxes {
  public:
    FakeAsioDriver* driver = nullptr;
    int show(const char*, const char*, unsigned) override {
        std::thread other([this] { driver->fireBufferSwitch(1); });
        other.join();
        return kBoxResultOk;
    }
};

class GarbageSwitches : public ::testing::Test {
  protected:
    RackTestRig rig;
    FakeAsioDriver* driver = nullptr;

    void SetUp() override {
        driver = &rig.choose(smallDriver());
        ASSERT_TRUE(rig.rack.buffersCreated);
    }
    void TearDown() override {
        if (rig.rack.audioRunning.load())
            stopAudio(rig.rack);
    }
    void call(long half) { driver->callbacks()->bufferSwitch(half, ASIOTrue); }
    Strings reported(std::uint64_t nowMs) {
        rig.view.log.clear();
        reportDriverFaults(rig.rack, nowMs);
        return rig.view.log;
    }
};

TEST_F(GarbageSwitches, ABadHalfIndexOrACallOutsideStartAndStopTouchesNothing) {
    // Before start: buffers exist, the driver must not call yet.
    driver->fillAll(0x5A);
    call(0);
    EXPECT_TRUE(driver->untouched(0x5A));
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    for (long index : {2L, -1L, 0x7FFFFFFFL, static_cast<long>(0x80000000u)}) {
        call(index);
        EXPECT_TRUE(driver->untouched(0x5A)) << index;
    }
    EXPECT_EQ(driver->outputReadyCount.load(), 0);
    // A good one still plays.
    call(1);
    EXPECT_FALSE(driver->untouched(0x5A));
    EXPECT_EQ(driver->outputReadyCount.load(), 1);
    stopAudio(rig.rack);
    driver->fillAll(0x5A);
    call(0); // after stop
    call(1);
    EXPECT_TRUE(driver->untouched(0x5A));
    EXPECT_EQ(driver->outputReadyCount.load(), 1);
    EXPECT_EQ(reported(1000),
              (Strings{"ASIO driver: 4 buffer switches with a half index other than 0 or 1 ignored",
                       "ASIO driver: 3 buffer switches before start or after stop ignored"}));
}

TEST_F(GarbageSwitches, AnotherThreadEnteringWhileOneRunsIsIgnored) {
    startAudio(rig.rack, rig.services.set);
    OtherThreadSwitchBoxes boxes;
    boxes.driver = driver;
    rig.services.set.use(boxes);
    rig.rack.cycleBusy = true; // the outer switch's overrun box runs the other thread's call
    call(0);
    rig.services.set.use(rig.services.boxes);
    EXPECT_EQ(driver->outputReadyCount.load(), 1);
    EXPECT_FALSE(bufferSwitchActive(rig.rack));
    EXPECT_EQ(reported(1000),
              Strings{"ASIO driver: 1 buffer switch entered while another was running ignored"});
    // The next call on its own plays.
    call(1);
    EXPECT_EQ(driver->outputReadyCount.load(), 2);
}

TEST_F(GarbageSwitches, TheirLogLineComesAtMostOnceEveryFewSeconds) {
    call(7);
    EXPECT_EQ(reported(1000).size(), 1u);
    call(7);
    call(7);
    EXPECT_TRUE(reported(1000 + kIgnoredSwitchReportMs - 1).empty());
    EXPECT_EQ(
        reported(1000 + kIgnoredSwitchReportMs),
        Strings{"ASIO driver: 2 buffer switches with a half index other than 0 or 1 ignored"});
    // Nothing ignored since: no line.
    EXPECT_TRUE(reported(1000 + 3 * kIgnoredSwitchReportMs).empty());
}

} // namespace
