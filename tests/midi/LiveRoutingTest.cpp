// Key zones and transpose, the notes each slot holds across route, zone and transpose changes,
// MIDI learn and the learned controls, and scene recall by program change on the control
// port and channel.
#include "app/LiveControl.h"
#include "midi/MidiTestSupport.h"
#include "support/RecorderLibrary.h"

namespace {

std::uintptr_t shortMessage(unsigned status, unsigned data1, unsigned data2) {
    return status | (data1 << 8) | (data2 << 16);
}

class LiveRouting : public MidiRoutingTest {
  protected:
    void SetUp() override {
        MidiRoutingTest::SetUp();
        usePorts({{"Keys"}, {"Pedals"}});
        selectPorts({0, 1});
    }
    void play(int port, unsigned status, unsigned data1, unsigned data2) {
        midi->send(port, kMimData, shortMessage(status, data1, data2));
        midi->drain();
    }
    void zone(int slot, int lowest, int highest, int transpose) {
        live.midi.keyZones[slot].set(KeyZoneSetting{lowest, highest, transpose});
    }
    void clearAll() {
        for (RecordingSlot& slot : slots)
            slot.clear();
    }
};

TEST(KeyZones, SettingsAreClampedAndKeysStayInTheMidiRange) {
    struct Case {
        KeyZoneSetting zone;
        int note;
        int key; // -1: not queued
    } cases[] = {
        {{0, 127, 0}, 0, 0},      {{0, 127, 0}, 127, 127},  {{36, 59, 0}, 35, -1},
        {{36, 59, 0}, 36, 36},    {{36, 59, 0}, 59, 59},    {{36, 59, 0}, 60, -1},
        {{60, 127, -12}, 60, 48}, {{0, 127, 48}, 80, -1},   {{0, 127, -48}, 47, -1},
        {{0, 127, -48}, 48, 0},   {{0, 127, 12}, 115, 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zonedKey(c.zone, c.note), c.key) << c.note << " transposed " << c.zone.transpose;

    const KeyZoneSetting clamped = clampedZone({200, -5, 99});
    EXPECT_EQ(clamped, (KeyZoneSetting{0, 127, 48})) << "range clamped, bounds swapped";
    EXPECT_EQ(clampedZone({10, 20, -60}).transpose, -48);
    KeyZone stored;
    stored.set({72, 12, -7});
    EXPECT_EQ(stored.get(), (KeyZoneSetting{12, 72, -7}));
}

// Two synths split one keyboard at middle C, a third layers it an octave up; notes outside a
// zone, or transposed out of the MIDI range, are not queued.
TEST_F(LiveRouting, ZonesSplitAndLayerOneKeyboard) {
    for (int slot : {0, 1, 2})
        selectMidiRoute(rack, slot, 0);
    zone(0, 0, 59, 0);
    zone(1, 60, 127, -12);
    zone(2, 0, 127, 12);
    for (unsigned note : {59u, 60u, 120u})
        play(0, 0x90, note, 100);
    play(0, 0xA0, 60, 33); // polyphonic pressure follows the note's key
    EXPECT_EQ(slots[0].received(), (std::vector<ReceivedMessage>{{0x90, 59, 100, 0}}));
    EXPECT_EQ(
        slots[1].received(),
        (std::vector<ReceivedMessage>{{0x90, 48, 100, 0}, {0x90, 108, 100, 0}, {0xA0, 48, 33, 0}}));
    EXPECT_EQ(slots[2].received(), (std::vector<ReceivedMessage>{
                                       {0x90, 71, 100, 0}, {0x90, 72, 100, 0}, {0xA0, 72, 33, 0}}))
        << "120 + 12 is beyond the MIDI range";
    play(0, 0xB0, 7, 90); // other messages are not zoned
    for (int slot : {0, 1, 2})
        EXPECT_EQ(slots[slot].received().back(), (ReceivedMessage{0xB0, 7, 90, 0})) << slot;
}

// A held note's note-off reaches the slot that got its note-on, with the key it was given,
// after the slot's route, zone and transpose all changed; a slot that listens now and holds
// nothing gets the note-off through its zone as it stands.
TEST_F(LiveRouting, NoteOffFollowsTheNoteOnAcrossRouteZoneAndTransposeChanges) {
    selectMidiRoute(rack, 4, 0);
    zone(4, 0, 127, 7);
    play(0, 0x90, 60, 100);
    play(0, 0x90, 62, 100);
    ASSERT_EQ(slots[4].received().size(), 2u);

    selectMidiRoute(rack, 4, 16 + 3); // another port and channel
    zone(4, 70, 80, -5);              // 60 and 62 lie outside the zone now
    selectMidiRoute(rack, 5, 0);      // a slot that takes over the keyboard
    zone(5, 0, 127, 2);
    clearAll();
    play(0, 0xA0, 60, 20);
    play(0, 0x80, 60, 64);
    play(0, 0x90, 62, 0); // a note-on with velocity 0 ends a note too
    play(0, 0x80, 60, 0); // a second note-off finds nothing held
    EXPECT_EQ(slots[4].received(), (std::vector<ReceivedMessage>{
                                       {0xA0, 67, 20, 0}, {0x80, 67, 64, 0}, {0x90, 69, 0, 0}}));
    EXPECT_EQ(slots[5].received(),
              (std::vector<ReceivedMessage>{
                  {0xA0, 62, 20, 0}, {0x80, 62, 64, 0}, {0x90, 64, 0, 0}, {0x80, 62, 0, 0}}));
}

TEST_F(LiveRouting, ARepeatedNoteOnUnderANewTransposeEndsTheOldKey) {
    selectMidiRoute(rack, 2, 1);
    play(0, 0x91, 50, 90);
    zone(2, 0, 127, 12);
    play(0, 0x91, 50, 91);
    play(0, 0x81, 50, 0);
    EXPECT_EQ(slots[2].received(),
              (std::vector<ReceivedMessage>{
                  {0x91, 50, 90, 0}, {0x81, 50, 0, 0}, {0x91, 62, 91, 0}, {0x81, 62, 0, 0}}));
}

// Closing the ports (the selection changed) ends every note still held: its note-off could
// no longer arrive, or would arrive from a port at another position.
TEST_F(LiveRouting, ClosingThePortsEndsTheHeldNotes) {
    selectMidiRoute(rack, 0, 16 + 2);
    zone(0, 0, 127, -1);
    play(1, 0x92, 40, 100);
    play(1, 0x92, 41, 100);
    play(1, 0x82, 41, 0);
    clearAll();
    selectPorts({1});
    EXPECT_EQ(slots[0].received(), (std::vector<ReceivedMessage>{{0x82, 39, 0, 0}}));
    clearAll();
    selectPorts({});
    EXPECT_TRUE(slots[0].received().empty()) << "ended once only";
}

// Ports opened with another rack's live control play through its zones and keep its notes,
// and closing them with it ends those notes; this rack's live control is left as it was.
TEST_F(LiveRouting, PortsPlayThroughTheLiveControlTheyWereOpenedWith) {
    selectMidiRoute(rack, 0, 0);
    LiveControl other;
    other.midi.keyZones[0].set({0, 127, 12});
    view.midiList = {true, true};
    reconfigureMidi(rack, other.midi, testServices.set);
    play(0, 0x90, 62, 100);
    EXPECT_EQ(other.midi.soundingNotes.sounding(0, 0, 0, 62), 74);
    EXPECT_EQ(live.midi.soundingNotes.sounding(0, 0, 0, 62), -1);

    view.midiList = {false, false};
    reconfigureMidi(rack, other.midi, testServices.set);
    EXPECT_EQ(other.midi.soundingNotes.sounding(0, 0, 0, 62), -1);
    selectPorts({0, 1}); // this rack's own again
    play(0, 0x90, 62, 100);
    EXPECT_EQ(slots[0].received(), (std::vector<ReceivedMessage>{
                                       {0x90, 74, 100, 0}, {0x80, 74, 0, 0}, {0x90, 62, 100, 0}}));
}

// Learn binds the next control change from any selected port to a parameter; the learned
// control then sets it between its minimum and maximum, inverted if asked, and the slot no
// longer turns that controller into parameter n.
TEST_F(LiveRouting, LearnBindsScalesAndInvertsAndReplacesTheDefaultControl) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    recorder.control().numParams = 80;
    ASSERT_NE(slots[3].loadPlugin(recorder.path().c_str()), 0);
    selectMidiRoute(rack, 3, 16 + 4); // Pedals, channel 5

    armLearn(rack, live, 3, 2);
    EXPECT_NE(learnStatus(live), "");
    play(1, 0xB4, 74, 10);
    EXPECT_TRUE(slots[3].received().empty()) << "the learned control change goes nowhere else";
    serviceLiveControl(rack, live, &view);
    EXPECT_EQ(learnStatus(live), "");
    ASSERT_EQ(live.midi.midiBindings.list().size(), 1u);
    const MidiBinding learned = live.midi.midiBindings.list()[0];
    EXPECT_EQ(learned, (MidiBinding{1, 4, 74, 3, 2, 0.0f, 1.0f, false}));

    struct Case {
        float minimum, maximum;
        bool inverted;
        unsigned value;
        float expected;
    } cases[] = {
        {0.0f, 1.0f, false, 127, 1.0f},  {0.0f, 1.0f, false, 0, 0.0f},
        {0.25f, 0.75f, false, 0, 0.25f}, {0.25f, 0.75f, false, 127, 0.75f},
        {0.2f, 0.6f, true, 127, 0.2f},   {0.2f, 0.6f, true, 0, 0.6f},
        {0.0f, 1.0f, true, 127, 0.0f},
    };
    for (const Case& c : cases) {
        MidiBinding b = learned;
        b.minimum = c.minimum;
        b.maximum = c.maximum;
        b.inverted = c.inverted;
        replaceBinding(live, 0, b);
        play(1, 0xB4, 74, c.value);
        EXPECT_FLOAT_EQ(recorder.control().parameters[2], c.expected) << c.value;
    }
    EXPECT_FLOAT_EQ(recorder.control().parameters[74], 0.0f) << "CC 74 no longer sets parameter 74";
    EXPECT_TRUE(slots[3].received().empty());
    play(1, 0xB4, 7, 64); // an unbound controller keeps the default
    EXPECT_FLOAT_EQ(recorder.control().parameters[7], 0.5f);
    play(0, 0xB4, 74, 64); // the same controller from the other port is not the bound one
    EXPECT_FLOAT_EQ(recorder.control().parameters[2], 0.0f);

    removeBinding(live, 0);
    play(1, 0xB4, 74, 64);
    EXPECT_FLOAT_EQ(recorder.control().parameters[74], 0.5f) << "default again once removed";
    slots[3].unloadPlugin();
}

// A foot switch toggles bypass on each press (a value reaching 64 from below); one control
// may drive several slots.
TEST_F(LiveRouting, ALearnedSwitchTogglesBypassOfEverySlotItDrives) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    for (int slot : {6, 9})
        ASSERT_NE(slots[slot].loadPlugin(recorder.path().c_str()), 0);
    slots[9].bypassed = true;
    armLearn(rack, live, 6, kBypassTarget);
    play(1, 0xBF, 64, 127);
    serviceLiveControl(rack, live, &view);
    MidiBinding second = live.midi.midiBindings.list().at(0);
    second.slot = 9;
    addBinding(live, second);
    ASSERT_EQ(live.midi.midiBindings.list().size(), 2u);

    struct Step {
        unsigned value;
        bool slot6, slot9;
    } steps[] = {{127, true, false}, {0, true, false},  {127, false, true},
                 {100, false, true}, {10, false, true}, {64, true, false}};
    for (const Step& s : steps) {
        play(1, 0xBF, 64, s.value);
        EXPECT_EQ(slots[6].bypassed.load(), s.slot6) << s.value;
        EXPECT_EQ(slots[9].bypassed.load(), s.slot9) << s.value;
    }
    removeSlotBindings(live, 6);
    EXPECT_EQ(live.midi.midiBindings.list().size(), 1u);
    for (int slot : {6, 9})
        slots[slot].unloadPlugin();
}

// A slot that loads another plug-in loses its parameter bindings (the parameters went with the
// old one) and keeps its bypass bindings; the same plug-in again keeps them all.
TEST_F(LiveRouting, AnotherPluginInTheSlotTakesItsParameterBindingsAlong) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    const int original = recorder.control().uniqueID;
    const MidiBinding parameter{0, 0, 20, 5, 3, 0.0f, 1.0f, false};
    const MidiBinding bypass{0, 0, 64, 5, kBypassTarget, 0.0f, 1.0f, false};
    const MidiBinding otherSlot{0, 0, 21, 6, 3, 0.0f, 1.0f, false};
    struct Case {
        const char* what;
        int uniqueId; // 0: the slot is left empty
        bool parameterKept;
    } cases[] = {
        {"the same plug-in again", original, true},
        {"another plug-in", original + 1, false},
        {"no plug-in", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.control().uniqueID = original;
        ASSERT_NE(slots[5].loadPlugin(recorder.path().c_str()), 0);
        for (const MidiBinding& b : {parameter, bypass, otherSlot})
            addBinding(live, b);
        const SlotPluginIdentity before = slotPluginIdentity(&slots[5]);
        recorder.control().uniqueID = c.uniqueId;
        if (c.uniqueId != 0)
            ASSERT_NE(slots[5].loadPlugin(recorder.path().c_str()), 0);
        else
            slots[5].unloadPlugin();
        EXPECT_EQ(keepBindingsThroughLoad(live, 5, before, &slots[5]), !c.parameterKept);
        std::vector<MidiBinding> expected{bypass, otherSlot};
        if (c.parameterKept)
            expected.insert(expected.begin(), parameter);
        EXPECT_EQ(live.midi.midiBindings.list(), expected);
        for (int slot : {5, 6})
            removeSlotBindings(live, slot);
    }
    recorder.control().uniqueID = original;
    slots[5].unloadPlugin();
}

// From a plug-in's own editor: the next parameter it reports through audioMasterAutomate,
// then the next control change.
TEST_F(LiveRouting, EditorLearnTakesTheReportedParameterThenTheController) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    ASSERT_NE(slots[1].loadPlugin(recorder.path().c_str()), 0);
    AEffect* effect = slots[1].effect.load();
    hostCallback(effect, audioMasterAutomate, 4, 0, nullptr, 0.5f); // before learn: ignored
    armEditorLearn(rack, live, 1);
    play(0, 0xB0, 20, 1); // no parameter yet: not learned
    serviceLiveControl(rack, live, &view);
    EXPECT_TRUE(live.midi.midiBindings.list().empty());
    hostCallback(effect, audioMasterAutomate, 5, 0, nullptr, 0.3f);
    hostCallback(effect, audioMasterAutomate, 6, 0, nullptr, 0.3f); // only the first counts
    serviceLiveControl(rack, live, &view);
    play(0, 0xB0, 21, 127);
    serviceLiveControl(rack, live, &view);
    ASSERT_EQ(live.midi.midiBindings.list().size(), 1u);
    EXPECT_EQ(live.midi.midiBindings.list()[0], (MidiBinding{0, 0, 21, 1, 5, 0.0f, 1.0f, false}));
    slots[1].unloadPlugin();
}

// Program change n on the control port and channel recalls scene n + 1 and reaches no slot;
// elsewhere program changes reach the slots as events, as they do with no control set.
TEST_F(LiveRouting, ProgramChangesOnTheControlChannelRecallScenes) {
    selectMidiRoute(rack, 0, 16 + 9);
    selectMidiRoute(rack, 1, 16 + 8);
    Scene scene = captureScene(rack, live, "Verse");
    scene.slots[1].zone = {0, 127, 5};
    live.scenes.put(3, scene);

    play(1, 0xC9, 2, 0);
    EXPECT_EQ(slots[0].received(), (std::vector<ReceivedMessage>{{0xC9, 2, 0, 0}}))
        << "no control set: the program change is the plug-in's";
    selectControlRoute(rack, 16 + 9);
    slots[0].clear();
    play(1, 0xC9, 2, 0);
    play(1, 0xC8, 2, 0); // another channel
    play(1, 0xB9, 2, 0); // not a program change
    EXPECT_EQ(slots[0].received(), (std::vector<ReceivedMessage>{{0xB9, 2, 0, 0}}));
    EXPECT_EQ(slots[1].received(), (std::vector<ReceivedMessage>{{0xC8, 2, 0, 0}}));
    EXPECT_EQ(serviceLiveControl(rack, live, &view).recalledScene, 3);
    EXPECT_EQ(live.midi.keyZones[1].get().transpose, 5);
    play(1, 0xC9, 9, 0); // scene 10 does not exist: nothing happens
    EXPECT_EQ(serviceLiveControl(rack, live, &view).recalledScene, 0);

    selectPorts({0, 1}); // the ports reopen: the control finds its port again
    slots[0].clear();
    play(1, 0xC9, 0, 0);
    EXPECT_TRUE(slots[0].received().empty());
    EXPECT_EQ(rack.requestedScene.load(), 0);
}

// The control port deselected: like a slot's choice, the control moves to the same channel of
// the last port still selected, and there program changes recall scenes; none stays none.
TEST_F(LiveRouting, TheControlFollowsThePortSelectionLikeTheSlots) {
    selectMidiRoute(rack, 0, 16 + 9);
    selectControlRoute(rack, 16 + 9);
    selectPorts({0});
    EXPECT_EQ(rack.controlRoute.selection.load(), 9);
    EXPECT_EQ(selectionOf(0), 9);
    play(0, 0xC9, 4, 0);
    EXPECT_EQ(rack.requestedScene.load(), 4);
    EXPECT_TRUE(slots[0].received().empty()) << "the program change is the scene control's";

    selectControlRoute(rack, -1);
    selectPorts({});
    EXPECT_EQ(rack.controlRoute.selection.load(), -1);
}

} // namespace
