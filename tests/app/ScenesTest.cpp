// Scenes: the numbered list, and storing the rack into a scene and recalling it, for every
// field a scene holds.
#include <gtest/gtest.h>

#include <memory>

#include "app/LiveControl.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "support/FakeRackView.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

// Scene numbers run from 1 to 128, and both ends are tried together with their neighbours 0 and
// 129, which put refuses.
TEST(SceneList, NumbersStayTheirOwnAndNamesAreKeptInShape) {
    SceneList list;
    EXPECT_EQ(list.firstFree(), 1);
    EXPECT_TRUE(list.put(1, Scene{}));
    EXPECT_TRUE(list.put(4, Scene{"Chorus", {}, {}, false, {}}));
    // The 80-character name is accepted but stored cut to kSceneNameChars, while an empty name
    // becomes "Scene " plus the number, in put as in rename.
    EXPECT_TRUE(list.put(128, Scene{std::string(80, 'x'), {}, {}, false, {}}));
    EXPECT_FALSE(list.put(0, Scene{}));
    EXPECT_FALSE(list.put(129, Scene{}));
    EXPECT_EQ(list.numbers(), (std::vector<int>{1, 4, 128}));
    EXPECT_EQ(list.find(1)->name, "Scene 1");
    EXPECT_EQ(list.find(128)->name.size(), kSceneNameChars);
    // With 1, 4 and 128 taken, the lowest gap is 2.
    EXPECT_EQ(list.firstFree(), 2);

    EXPECT_TRUE(list.rename(4, "Bridge"));
    EXPECT_EQ(list.find(4)->name, "Bridge");
    EXPECT_TRUE(list.rename(4, ""));
    EXPECT_EQ(list.find(4)->name, "Scene 4");
    EXPECT_FALSE(list.rename(5, "Nothing here"));

    EXPECT_TRUE(list.remove(1));
    EXPECT_FALSE(list.remove(1));
    EXPECT_EQ(list.find(1), nullptr);
    EXPECT_EQ(list.numbers(), (std::vector<int>{4, 128})) << "no renumbering";
    // Filling every number leaves no gap; firstFree then answers 0, which can't be mistaken for a
    // scene because put refuses it.
    for (int n = 1; n <= kSceneCount; ++n)
        list.put(n, Scene{});
    EXPECT_EQ(list.firstFree(), 0);
}

// A window showing the list is told of every change by the revision, and of nothing else.
TEST(SceneList, EveryChangeAndOnlyAChangeMovesTheRevision) {
    SceneList list;
    unsigned seen = list.revision();
    // Each call also moves `seen` forward, so it reports only what happened since the previous
    // call.
    const auto changed = [&] {
        const bool moved = list.revision() != seen;
        seen = list.revision();
        return moved;
    };
    // The comma operator runs the change first, drops its result and then asks whether the
    // revision moved.
    EXPECT_TRUE((list.put(2, Scene{}), changed()));
    EXPECT_TRUE((list.rename(2, "Intro"), changed()));
    EXPECT_TRUE((list.remove(2), changed()));
    // The list is already empty here, and clear still counts as a change.
    EXPECT_TRUE((list.clear(), changed()));
    list.put(0, Scene{});
    list.rename(3, "None there");
    list.remove(3);
    list.find(1);
    list.numbers();
    EXPECT_FALSE(changed()) << "refused or read-only calls";
}

// Only slots 0 and 7 get a plug-in; the others hold a VstPlug with nothing loaded, so recall is
// tried on empty slots too.
class SceneRecall : public ::testing::Test {
  protected:
    TestServices testServices;
    // This test's own rack record, fresh: nothing carries over from another test.
    std::unique_ptr<RackState> record = std::make_unique<RackState>();
    // Bound to the record made just above, so `record` must stay declared first and must not be
    // replaced during a test.
    RackState& rack = *record;
    LiveControl live;
    FakeRackView view;
    std::unique_ptr<VstPlug> plugs[kSlotCount];
    RecorderLibrary eight{"eight_programs"};
    RecorderLibrary recorder{"recorder"};

    void SetUp() override {
        rack.view = &view;
        for (int s = 0; s < kSlotCount; ++s) {
            plugs[s] = std::make_unique<VstPlug>(testServices.set);
            plugs[s]->slotIndex = s;
            rack.slotPlugs[s] = plugs[s].get();
        }
        ASSERT_TRUE(eight.valid() && recorder.valid());
        ASSERT_NE(plugs[0]->loadPlugin(eight.path().c_str()), 0);
        ASSERT_NE(plugs[7]->loadPlugin(recorder.path().c_str()), 0);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would take the two recorder libraries
        // before the plugs; resetting here makes the plugs go first.
        for (auto& plug : plugs)
            plug.reset();
    }
    // Puts the rack into a state that differs in every field of a scene, by `variant`.
    void setRack(int variant) {
        RackState& r = rack;
        plugs[0]->setProgram(variant == 0 ? 5 : 1);
        plugs[7]->setProgram(variant == 0 ? 2 : 3);
        for (int s = 0; s < kSlotCount; ++s) {
            plugs[s]->bypassed = ((s + variant) % 3) == 0;
            // Variant 0 gives slot 9 the selection 9; variant 1 gives it 40 - 9 = 31, and every
            // even slot -1.
            selectMidiRoute(rack, s, variant == 0 ? s : (s % 2 == 0 ? -1 : 40 - s));
            // Slot 9 gets {9, 91, 1} in variant 0 and {10, 91, 2} in variant 1.
            live.midi.keyZones[s].set({s + variant, 100 - s, s - 8 + variant});
        }
        for (int k = 0; k < kChainCount; ++k)
            r.chainInputMuted[k] = (k + variant) % 2;
    }
};

TEST_F(SceneRecall, StoreAndRecallRoundTripEveryField) {
    setRack(0);
    const Scene stored = captureScene(rack, live, "A");
    EXPECT_EQ(stored.slots[0].program, 5);
    EXPECT_EQ(stored.slots[7].program, 2);
    EXPECT_EQ(stored.slots[3].program, 0) << "an empty slot";
    EXPECT_EQ(stored.slots[9].midiSelection, 9);
    EXPECT_EQ(stored.slots[9].zone, (KeyZoneSetting{9, 91, 1}));
    EXPECT_TRUE(stored.slots[3].bypassed);
    EXPECT_FALSE(stored.slots[4].bypassed);
    EXPECT_TRUE(stored.inputMuted[1]);

    setRack(1);
    // Without this check a recall that did nothing could still pass.
    ASSERT_FALSE(captureScene(rack, live, "A") == stored);
    recallScene(rack, live, stored, &view);
    EXPECT_EQ(captureScene(rack, live, "A"), stored);
    EXPECT_EQ(view.slotProgramSelection[0], 5) << "the program combos show the recalled programs";
    EXPECT_EQ(view.slotProgramSelection[7], 2);
    EXPECT_EQ(view.slotProgramSelection[3], -1) << "an empty slot has no program list";
    EXPECT_EQ(rack.midiRoutes[9].channel.load(), 9);
}

TEST_F(SceneRecall, AProgramThatStaysIsNotSentAgain) {
    setRack(0);
    live.scenes.put(2, captureScene(rack, live, "Same"));
    // setRack switched programs itself, so the logs are emptied to leave only what the recall
    // sends.
    eight.resetLog();
    recorder.resetLog();
    EXPECT_TRUE(recallSceneNumber(rack, live, 2, &view));
    EXPECT_TRUE(eight.callsOf(kRecordDispatcher, effSetProgram).empty());
    plugs[0]->setProgram(6);
    // Drops the switch to 6 made by the test, so the single call counted below is the recall's
    // return to 5.
    eight.resetLog();
    EXPECT_TRUE(recallSceneNumber(rack, live, 2, &view));
    ASSERT_EQ(eight.callsOf(kRecordDispatcher, effSetProgram).size(), 1u);
    EXPECT_EQ(eight.callsOf(kRecordDispatcher, effSetProgram)[0].index, 5);
    // This log was not emptied between the two recalls, so it covers both: slot 7 stayed on its
    // program throughout.
    EXPECT_TRUE(recorder.callsOf(kRecordDispatcher, effSetProgram).empty());
    EXPECT_FALSE(recallSceneNumber(rack, live, 3, &view));
}

} // namespace
