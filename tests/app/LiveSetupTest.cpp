// The rack's live control through a setup file and back: zones, scene control, learned controls
// and scenes, with the port positions of the setup mapped onto the ports the rack has now.
#include <gtest/gtest.h>

#include <memory>

#include "app/LiveControl.h"
#include "app/LiveSetup.h"
#include "audio/RackState.h"
#include "midi/MidiRouting.h"
#include "setup/SetupText.h"
#include "setup/SetupTextSupport.h"

namespace {

class LiveSetup : public ::testing::Test {
  protected:
    // This test's own rack record and live control; a second pair stands for the next run of
    // the program.
    std::unique_ptr<RackState> record = std::make_unique<RackState>();
    std::unique_ptr<LiveControl> live = std::make_unique<LiveControl>();

    // The program started again: the live control and the rack as a fresh start leaves them.
    void startAgain() {
        record = std::make_unique<RackState>();
        live = std::make_unique<LiveControl>();
    }

    void setLiveControl() {
        live->midi.keyZones[2].set({20, 70, -5});
        live->midi.keyZones[13].set({0, 127, 24});
        selectControlRoute(*record, 16 + 6);
        addBinding(*live, MidiBinding{1, 3, 7, 2, 5, 0.1f, 0.6f, true});
        addBinding(*live, MidiBinding{0, 0, 64, 13, kBypassTarget, 0.0f, 1.0f, false});
        Scene a;
        a.name = "Intro";
        a.slots[2] = SlotScene{4, true, 16 + 2, {30, 40, 1}};
        a.slots[9] = SlotScene{0, false, 5, {}};
        a.inputMuted[3] = true;
        live->scenes.put(7, a);
        Scene b;
        b.name = "Outro";
        live->scenes.put(99, b);
    }

    // The setup through its text, as a file keeps it.
    RackSetup throughFile() {
        RackSetup setup;
        setup.midiPorts = {"Keys", "Pedals"};
        captureLiveControl(*record, *live, setup);
        return throughSetupText(setup);
    }
};

TEST_F(LiveSetup, EveryPartComesBackThroughTheFile) {
    setLiveControl();
    const std::vector<MidiBinding> bindings = live->midi.midiBindings.list();
    const Scene a = *live->scenes.find(7);
    const Scene b = *live->scenes.find(99);
    const RackSetup setup = throughFile();
    startAgain();

    restoreLiveControl(*record, *live, setup, {0, 1});
    EXPECT_EQ(live->midi.keyZones[2].get(), (KeyZoneSetting{20, 70, -5}));
    EXPECT_EQ(live->midi.keyZones[13].get(), (KeyZoneSetting{0, 127, 24}));
    EXPECT_EQ(live->midi.keyZones[0].get(), KeyZoneSetting{});
    EXPECT_EQ(record->controlRoute.selection.load(), 16 + 6);
    EXPECT_EQ(live->midi.midiBindings.list(), bindings);
    EXPECT_EQ(live->scenes.numbers(), (std::vector<int>{7, 99}));
    EXPECT_EQ(*live->scenes.find(7), a);
    EXPECT_EQ(*live->scenes.find(99), b);
}

// The setup's first port is now the rack's second and its second port is missing: selections
// follow the first, and whatever named the missing one is let go.
TEST_F(LiveSetup, PortPositionsFollowTheRacksPorts) {
    setLiveControl();
    const RackSetup setup = throughFile();
    startAgain();
    restoreLiveControl(*record, *live, setup, {1, -1});
    EXPECT_EQ(record->controlRoute.selection.load(), -1) << "its port is missing";
    ASSERT_EQ(live->midi.midiBindings.list().size(), 1u);
    EXPECT_EQ(live->midi.midiBindings.list()[0].input, 1);
    EXPECT_EQ(live->midi.midiBindings.list()[0].controller, 64);
    EXPECT_EQ(live->scenes.find(7)->slots[2].midiSelection, -1);
    EXPECT_EQ(live->scenes.find(7)->slots[9].midiSelection, 16 + 5);
}

} // namespace
