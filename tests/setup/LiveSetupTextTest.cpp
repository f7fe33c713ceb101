// The live control part of a rack setup (version 2): key zones, the scene control, learned MIDI
// controls and scenes read back field for field; a setup without any of it stays version 1;
// damaged live sections are refused with the line that is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/SetupText.h"
#include "setup/SetupTextSupport.h"

namespace {

// Tests the live part of the setup text by writing a setup, reading it back and comparing field by
// field. liveSetup supplies the record, writeSetupText turns it into text, and the tests parse
// that text whole, edited or cut short. parseSetup returns an empty message on success and one
// naming the wrong line for damage. Minimum and maximum can be compared exactly because the text
// holds millionths: 0.25 is written as 250000 and reads back as 0.25.
bool sameBinding(const SetupBinding& a, const SetupBinding& b) {
    return a.input == b.input && a.channel == b.channel && a.controller == b.controller &&
           a.slot == b.slot && a.parameter == b.parameter && a.minimum == b.minimum &&
           a.maximum == b.maximum && a.inverted == b.inverted;
}

// Compares the live part only, not ports or loaded slots. The sizes are asserted before the loops
// index both lists; a mismatch there ends this helper, not the calling test.
void expectSameLive(const RackSetup& a, const RackSetup& b) {
    for (int i = 0; i < kSetupSlotCount; ++i)
        EXPECT_TRUE(a.zones[i] == b.zones[i]) << "zone " << i;
    EXPECT_EQ(a.sceneControl, b.sceneControl);
    ASSERT_EQ(a.bindings.size(), b.bindings.size());
    for (std::size_t i = 0; i < a.bindings.size(); ++i)
        EXPECT_TRUE(sameBinding(a.bindings[i], b.bindings[i])) << "binding " << i;
    ASSERT_EQ(a.scenes.size(), b.scenes.size());
    for (std::size_t i = 0; i < a.scenes.size(); ++i) {
        EXPECT_EQ(a.scenes[i].number, b.scenes[i].number);
        EXPECT_EQ(a.scenes[i].name, b.scenes[i].name);
        for (int s = 0; s < kSetupSlotCount; ++s)
            EXPECT_TRUE(a.scenes[i].slots[s] == b.scenes[i].slots[s])
                << "scene " << i << " slot " << s;
        for (int k = 0; k < kSetupChainCount; ++k)
            EXPECT_EQ(a.scenes[i].inputMuted[k], b.scenes[i].inputMuted[k]);
    }
}

// One port, one synth, and live control in every field.
RackSetup liveSetup() {
    RackSetup s;
    s.midiPorts = {"Keys", "Pedals"};
    SetupSlot synth;
    synth.index = 4;
    synth.path = "C:\\Plugins\\ZarnSynth.dll";
    synth.name = "ZarnSynth";
    s.slots = {synth};
    // A zone is lowest key, highest key and transpose. Slot 15 has no plug-in here, yet its zone
    // is kept, and its 48 is the largest transpose accepted.
    s.zones[4] = {36, 59, -12};
    s.zones[15] = {60, 127, 48};
    // A selection packs port * 16 + channel, both counted from 0. The file counts channels from 1,
    // so 31, port 1 and channel 15, becomes sceneControl=1,16.
    s.sceneControl = 16 + 15; // Pedals, channel 16
    s.bindings = {{0, 0, 74, 4, 2, 0.25f, 0.75f, true}, {1, 9, 64, 4, -1, 0.0f, 1.0f, false}};
    SetupScene verse;
    verse.number = 1;
    // The percent sign and the tab are escaped in the file, as %25 and %09.
    verse.name = "Verse %1\tintro";
    // Program, bypass, MIDI selection, then the zone. Selection 2 is port 0, channel 2, so the
    // line reads slot.4=3,1,0,3,0,64,7.
    verse.slots[4] = {3, true, 2, {0, 64, 7}};
    verse.inputMuted[2] = true;
    SetupScene chorus;
    chorus.number = 128;
    chorus.name = "Chorus";
    chorus.slots[0] = {0, false, 17, {10, 20, -48}};
    chorus.slots[4] = {6, false, -1, {}};
    s.scenes = {verse, chorus};
    return s;
}

TEST(LiveSetupText, EveryLiveFieldReadsBackAndTheVersionStepsUp) {
    const RackSetup source = liveSetup();
    const std::string text = writeSetupText(source);
    EXPECT_EQ(text.rfind("ZarnRackSetup 2\r\n", 0), 0u);
    EXPECT_NE(text.find("[live]\r\nzone.0=0,127,0\r\n"), std::string::npos);
    EXPECT_NE(text.find("sceneControl=1,16\r\nbindings=2\r\nbinding=0,1,74,4,2,250000,750000,1\r\n"
                        "binding=1,10,64,4,-1,0,1000000,0\r\n[scene 1]\r\nname=Verse %251%09intro"),
              std::string::npos);
    EXPECT_NE(text.find("slot.4=3,1,0,3,0,64,7\r\n"), std::string::npos);
    RackSetup read;
    ASSERT_EQ(parseSetup(text, read), "");
    expectSameLive(read, source);
    EXPECT_EQ(read.slots.size(), 1u);
}

// With no live control the file is the version 1 text that every build reads; a version 1
// file loads with every zone on the full keyboard and nothing learned.
TEST(LiveSetupText, ASetupWithoutLiveControlStaysVersionOne) {
    RackSetup plain = liveSetup();
    for (SetupZone& z : plain.zones)
        z = SetupZone{};
    plain.sceneControl = -1;
    plain.bindings.clear();
    plain.scenes.clear();
    const std::string text = writeSetupText(plain);
    EXPECT_EQ(text.rfind("ZarnRackSetup 1\r\n", 0), 0u);
    EXPECT_EQ(text.find("[live]"), std::string::npos);
    // The record starts out full of live values, so it matches only if reading a version 1 file
    // clears them.
    RackSetup read = liveSetup();
    read.slots.clear();
    ASSERT_EQ(parseSetup(text, read), "");
    expectSameLive(read, plain);
}

TEST(LiveSetupText, DamagedLiveSectionsAreRefusedAtTheirLine) {
    const std::string good = writeSetupText(liveSetup());
    // The zone lines follow [live] in order, so zone.i stands at live + 1 + i: zone.4 at live + 5,
    // zone.15 at live + 16.
    const int live = lineOf(good, "[live]");
    const int control = lineOf(good, "sceneControl=1,16");
    const int firstBinding = lineOf(good, "binding=0,1,74,4,2,250000,750000,1");
    const int scene = lineOf(good, "[scene 128]");
    // A wrong value is reported at its own line. Something missing has no line, so its section's
    // heading is named: [live] when a third binding is counted but absent, [scene 128] when its
    // slot.15 is gone. A surplus binding is reported where it stands, one line below the first.
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a live section in a version 1 file", replaced(good, "ZarnRackSetup 2", "ZarnRackSetup 1"),
         damaged(live)},
        {"no live section", good.substr(0, good.find("[live]")) + "[end]\r\n", damaged(live)},
        {"a zone upside down", replaced(good, "zone.4=36,59,-12", "zone.4=59,36,-12"),
         damaged(live + 5)},
        {"a transpose beyond 48", replaced(good, "zone.15=60,127,48", "zone.15=60,127,49"),
         damaged(live + 16)},
        {"a zone with a value missing", replaced(good, "zone.4=36,59,-12", "zone.4=36,59"),
         damaged(live + 5)},
        {"a zone with a value too many", replaced(good, "zone.4=36,59,-12", "zone.4=36,59,1,2"),
         damaged(live + 5)},
        {"a half-set scene control", replaced(good, "sceneControl=1,16", "sceneControl=1,0"),
         damaged(control)},
        {"more bindings than counted", replaced(good, "bindings=2", "bindings=1"),
         damaged(firstBinding + 1)},
        {"fewer bindings than counted", replaced(good, "bindings=2", "bindings=3"), damaged(live)},
        {"a binding on slot 16", replaced(good, "binding=0,1,74,4,", "binding=0,1,74,16,"),
         damaged(firstBinding)},
        {"a binding range beyond 1", replaced(good, "750000,1", "1000001,1"),
         damaged(firstBinding)},
        {"scenes out of order", replaced(good, "[scene 128]", "[scene 1]"), damaged(scene)},
        {"scene 129", replaced(good, "[scene 128]", "[scene 129]"), damaged(scene)},
        {"a slot after the live section", replaced(good, "[scene 128]", "[slot 9]"),
         damaged(scene)},
        {"a scene slot missing", replaced(good, "slot.15=0,0,-1,0,0,127,0\r\n[end]", "[end]"),
         damaged(scene)},
        {"a scene slot routed half", replaced(good, "slot.4=3,1,0,3,", "slot.4=3,1,-1,3,"),
         damaged(lineOf(good, "slot.4=3,1,0,3,0,64,7"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts out filled, so the comparison below shows that a refused text leaves the live
        // part as it was.
        RackSetup keep = liveSetup();
        EXPECT_EQ(parseSetup(c.text, keep), c.message);
        expectSameLive(keep, liveSetup());
    }
}

TEST(LiveSetupText, ATruncatedLiveSetupIsRefusedAtEveryLine) {
    const std::string text = writeSetupText(liveSetup());
    // Ends right after the final [end]. The last cut tried therefore stops at the line break
    // before it, and the complete text is not expected to fail.
    const std::size_t whole = text.rfind("[end]") + 5;
    for (std::size_t n = 0; n < whole; ++n) {
        // Cuts fall after whole lines, so the refusal is due to the missing rest and not to half a
        // line.
        if (text[n] != '\n')
            continue;
        RackSetup keep;
        ASSERT_NE(parseSetup(text.substr(0, n + 1), keep), "") << "accepted at " << n << " bytes";
    }
}

} // namespace
