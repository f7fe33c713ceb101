// The tempo part of a rack setup (version 3): the rack's tempo and meter, its clock port and tap
// control, and each scene's tempo read back; a setup without a tempo stays version 2 or 1, a
// version 2 file still loads (with no tempo), and damaged tempo lines are refused at their line.
#include <gtest/gtest.h>

#include <string>

#include "setup/SetupText.h"
#include "setup/SetupTextSupport.h"

namespace {

RackSetup tempoSetup() {
    RackSetup s;
    s.midiPorts = {"Keys", "Clock"};
    s.tempo = {true, 128500, 7, 8};
    s.clockInput = 1;
    s.tap = {2, 0, 9, 64}; // a foot switch, Keys channel 10, controller 64
    SetupScene verse;
    verse.number = 3;
    verse.name = "Verse";
    verse.tempo = {true, 100000, 4, 4};
    SetupScene chorus;
    chorus.number = 7;
    chorus.name = "Chorus"; // holds no tempo
    s.scenes = {verse, chorus};
    return s;
}

TEST(TempoSetupText, TheTempoClockTapAndSceneTemposReadBack) {
    const RackSetup source = tempoSetup();
    const std::string text = writeSetupText(source);
    EXPECT_EQ(text.rfind("ZarnRackSetup 3\r\n", 0), 0u);
    EXPECT_NE(text.find("[tempo]\r\ntempo=1,128500,7,8\r\nclock=1\r\ntap=2,0,10,64\r\n[scene 3]"),
              std::string::npos);
    EXPECT_NE(text.find("tempo=1,100000,4,4\r\n[scene 7]"), std::string::npos);
    RackSetup read;
    ASSERT_EQ(parseSetup(text, read), "");
    EXPECT_TRUE(read.tempo == source.tempo);
    EXPECT_EQ(read.clockInput, 1);
    EXPECT_TRUE(read.tap == source.tap);
    ASSERT_EQ(read.scenes.size(), 2u);
    EXPECT_TRUE(read.scenes[0].tempo == source.scenes[0].tempo);
    EXPECT_FALSE(read.scenes[1].tempo.on);
    // Written again, the same text.
    EXPECT_EQ(writeSetupText(read), text);
}

// Without a tempo the file is what an earlier build wrote and reads; such a file, and a
// version 2 one, load with no tempo, no clock and no tap.
TEST(TempoSetupText, ASetupWithoutATempoStaysAsBeforeAndLoadsWithoutOne) {
    RackSetup plain = tempoSetup();
    plain.tempo = SetupTempo{};
    plain.clockInput = -1;
    plain.tap = SetupTap{};
    plain.scenes[0].tempo = SetupTempo{};
    const std::string text = writeSetupText(plain);
    EXPECT_EQ(text.rfind("ZarnRackSetup 2\r\n", 0), 0u);
    EXPECT_EQ(text.find("tempo"), std::string::npos);
    RackSetup read = tempoSetup();
    ASSERT_EQ(parseSetup(text, read), "");
    EXPECT_FALSE(read.tempo.on);
    EXPECT_EQ(read.clockInput, -1);
    EXPECT_EQ(read.tap.kind, 0);
    EXPECT_FALSE(read.scenes[0].tempo.on);
}

TEST(TempoSetupText, DamagedTempoLinesAreRefusedAtTheirLine) {
    const std::string good = writeSetupText(tempoSetup());
    const int tempo = lineOf(good, "[tempo]");
    const int sceneTempo = lineOf(good, "tempo=1,100000,4,4");
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a tempo section in a version 2 file",
         replaced(good, "ZarnRackSetup 3", "ZarnRackSetup 2"), damaged(tempo)},
        {"no tempo section in a version 3 file",
         replaced(replaced(replaced(good, "[tempo]\r\n", ""), "tempo=1,128500,7,8\r\n", ""),
                  "clock=1\r\ntap=2,0,10,64\r\n", ""),
         damaged(tempo)},
        {"a tempo below 20", replaced(good, "tempo=1,128500", "tempo=1,19999"), damaged(tempo + 1)},
        {"a tempo above 999", replaced(good, "tempo=1,128500", "tempo=1,999001"),
         damaged(tempo + 1)},
        {"a denominator not a power of two", replaced(good, "128500,7,8", "128500,7,6"),
         damaged(tempo + 1)},
        {"a numerator of 0", replaced(good, "128500,7,8", "128500,0,8"), damaged(tempo + 1)},
        {"a tap without a channel", replaced(good, "tap=2,0,10,64", "tap=2,0,0,64"),
         damaged(tempo + 3)},
        {"half a tap", replaced(good, "tap=2,0,10,64", "tap=0,0,10,64"), damaged(tempo + 3)},
        {"a clock below none", replaced(good, "clock=1", "clock=-2"), damaged(tempo + 2)},
        {"a missing clock", replaced(good, "clock=1\r\n", ""), damaged(tempo)},
        {"a scene without its tempo", replaced(good, "tempo=1,100000,4,4\r\n", ""),
         damaged(sceneTempo - 19)},
        {"a scene tempo of 3/5", replaced(good, "tempo=1,100000,4,4", "tempo=1,100000,3,5"),
         damaged(sceneTempo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RackSetup keep;
        keep.driverName = "kept";
        EXPECT_EQ(parseSetup(c.text, keep), c.message);
        EXPECT_EQ(keep.driverName, "kept");
    }
}

} // namespace
