// The loop timer's two jobs: a crashed slot's report reaches the log and its panel, and the
// watchdog names a plug-in the audio thread is stuck in, after which stopping, starting and
// changing the driver say why they cannot instead of waiting for that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/SlotCrashReports.h"
#include "audio/AudioWatchdog.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "platform/Threads.h"
#include "support/RecorderLibrary.h"

namespace {

using Strings = std::vector<std::string>;

std::string nameOf(const std::string& path) {
    char name[kPathBytes];
    deriveDisplayName(path.c_str(), name);
    return name;
}

// A slot made with the rig's services and windows and placed in its rack for the life of the
// object.
struct RackSlot {
    RackSlot(RackTestRig& rig, int index, const std::string& path)
        : rack(rig.rack), plug(rig.services.set, rig.windows) {
        plug.slotIndex = index;
        rack.slotPlugs[index] = &plug;
        loaded = plug.loadPlugin(path.c_str()) == 1;
    }
    ~RackSlot() { rack.slotPlugs[plug.slotIndex] = nullptr; }
    RackState& rack;
    VstPlug plug;
    bool loaded = false;
};

TEST(LoopTimer, CrashReportsReachTheLogAndThePanelOnce) {
    RackTestRig rig;
    RecorderLibrary recorder("recorder");
    RackSlot slot(rig, 9, recorder.path());
    RackSlot quiet(rig, 3, pluginPath("trivial_gain"));
    ASSERT_TRUE(slot.loaded && quiet.loaded);
    slot.plug.gate().abandon(); // as the watchdog gives a stuck plug-in up
    rig.view.log.clear();

    reportCrashedSlots(rig.rack);
    const std::string name = nameOf(recorder.path());
    EXPECT_EQ(rig.view.log, (Strings{"Slot 10: \"" + name +
                                     "\" did not return for 2 seconds and is switched off; its "
                                     "thread stays stuck in it until Zarn ends"}));
    EXPECT_EQ(rig.view.refreshedPanels, std::vector<int>{9});
    EXPECT_EQ(name + " (crashed)", slot.plug.displayName);

    reportCrashedSlots(rig.rack);
    EXPECT_EQ(1u, rig.view.log.size());
}

// The fixture's hang fields are shared with the thread inside the plug-in, which reads and
// writes them as atomics.
std::atomic<std::int32_t>& shared(std::int32_t& field) {
    return *reinterpret_cast<std::atomic<std::int32_t>*>(&field);
}

// Spins until the fixture reports a thread inside the hang (bounded, so a fault cannot hang
// the test).
bool waitForHang(RecorderControl& control) {
    for (int i = 0; i < 20000000 && shared(control.hangEntered).load() == 0; ++i)
        yieldProcessor();
    return shared(control.hangEntered).load() != 0;
}

TEST(LoopTimer, WatchdogNamesTheStuckSlotAndNothingWaitsForIt) {
    RackTestRig rig;
    RecorderLibrary hang("recorder");
    RackSlot slot(rig, 2, hang.path());
    ASSERT_TRUE(slot.loaded);
    FakeAsioConfig c;
    FakeAsioDriver& driver = rig.choose(c);
    rig.add(c, "Other");
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());

    shared(hang.control().hangCall).store(kRecordProcessReplacing);
    std::thread audio([&driver] { driver.fireBufferSwitch(0); });
    ASSERT_TRUE(waitForHang(hang.control()));
    rig.view.log.clear();

    // Below the stuck time nothing is said; at it, the slot is named and given up.
    watchAudioThread(rig.rack, 1000);
    watchAudioThread(rig.rack, 1000 + kStuckFloorMs - 1);
    EXPECT_TRUE(rig.view.log.empty());
    watchAudioThread(rig.rack, 1000 + kStuckFloorMs + 100);
    const std::string name = nameOf(hang.path());
    ASSERT_EQ(2u, rig.view.log.size());
    EXPECT_EQ("Audio thread stuck: the buffer switch has not returned for 600 ms; slot 3 (\"" +
                  name + "\") is running",
              rig.view.log[0]);
    EXPECT_TRUE(audioThreadStuck(rig.rack));
    EXPECT_TRUE(slot.plug.crashed());

    // Stop, Start and another driver: each says why, none asks the driver anything.
    driver.clearCalls();
    rig.services.boxes.clear();
    rig.view.log.clear();
    stopAudio(rig.rack);
    EXPECT_FALSE(rig.rack.audioRunning.load());
    startAudio(rig.rack, rig.services.set);
    rig.view.driverSelection = 1;
    changeDriver(rig.rack, rig.services.set);
    EXPECT_TRUE(driver.calls().empty());
    const std::string stuck = "The audio thread is stuck in a plug-in: audio cannot be started, "
                              "stopped or moved to another driver until Zarn is restarted";
    EXPECT_EQ(rig.view.log, (Strings{"Attempting to stop ASIO", stuck, "Attempting to start ASIO",
                                     stuck, "ASIO config changing", stuck}));
    EXPECT_EQ(2u, rig.services.boxes.boxes().size());
    EXPECT_EQ(0, rig.rack.driverIndex);

    // The thread comes back: the watchdog says so, and the driver can go.
    shared(hang.control().hangCall).store(0);
    audio.join();
    rig.view.log.clear();
    watchAudioThread(rig.rack, 5000);
    EXPECT_EQ(rig.view.log, Strings{"Audio thread running again"});
    EXPECT_FALSE(audioThreadStuck(rig.rack));
}

} // namespace
