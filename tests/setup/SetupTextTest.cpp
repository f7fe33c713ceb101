// The rack setup file as text: what is written, that every field reads back, and that damaged
// or foreign files are refused with their message and leave the record untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/SetupText.h"
#include "setup/SetupTextSupport.h"

namespace {

// Lets the comparison below test slots as values. Fields are listed by hand, so a field added to
// SetupSlot has to be added here too, or a slot that loses it on the way through the text still
// counts as equal.
bool operator==(const SetupSlot& a, const SetupSlot& b) {
    return a.index == b.index && a.path == b.path && a.name == b.name && a.bypassed == b.bypassed &&
           a.midiSelection == b.midiSelection && a.program == b.program &&
           a.ownProcess == b.ownProcess && a.bank == b.bank;
}

// Expectations let one run report every differing field, with the chain number printed for the
// arrays. A failure here is recorded against the running test but does not stop the caller.
void expectSameSetup(const RackSetup& a, const RackSetup& b) {
    EXPECT_EQ(a.driverName, b.driverName);
    for (int k = 0; k < kSetupChainCount; ++k) {
        EXPECT_EQ(a.inputPair[k], b.inputPair[k]) << k;
        EXPECT_EQ(a.outputPair[k], b.outputPair[k]) << k;
        EXPECT_EQ(a.inputMuted[k], b.inputMuted[k]) << k;
    }
    EXPECT_EQ(a.midiPorts, b.midiPorts);
    // The sizes have to match before the loop indexes both vectors by the same i. An assertion
    // leaves only this function, and it compiles only because the function returns void.
    ASSERT_EQ(a.slots.size(), b.slots.size());
    for (std::size_t i = 0; i < a.slots.size(); ++i)
        EXPECT_TRUE(a.slots[i] == b.slots[i]) << "slot entry " << i;
}

// Copies the characters without a terminating zero, so "CcnK" gives exactly four bytes.
std::vector<unsigned char> bytesOf(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Two slots, a port, every routing field away from its default.
RackSetup smallSetup() {
    RackSetup s;
    s.driverName = "Zarn Virtual ASIO";
    s.inputPair[1] = 2;
    s.outputPair[3] = 1;
    s.inputMuted[2] = true;
    s.midiPorts = {"USB Keyboard"};
    SetupSlot delay;
    delay.index = 0;
    delay.path = "C:\\Plugins\\ZarnDelay.dll";
    delay.name = "ZarnDelay";
    delay.bypassed = true;
    // Four bytes leave one over after a group of three, so the base64 ends in two padding signs,
    // "Q2NuSw==". The synth's three bytes 00 FF 10 fill one group and give "AP8Q" without padding.
    delay.bank = bytesOf("CcnK");
    SetupSlot synth;
    synth.index = 4;
    synth.path = "C:\\Plugins\\ZarnSynth.dll";
    synth.name = "ZarnSynth";
    // A selection is 16 * port + (channel - 1), both parts counted from 0: 2 is written as
    // midiPort=0 and midiChannel=3. No selection is written as midiPort=-1 and midiChannel=0, as
    // the delay shows.
    synth.midiSelection = 2; // the port's channel 3
    synth.program = 3;
    synth.bank = {0x00, 0xFF, 0x10};
    s.slots = {delay, synth};
    return s;
}

// The whole text is spelled out, so a change in key order, line ends or number format fails here
// even if the parser would still read it. The key midiPort has two meanings: a port's name under
// [rack], a position in that list under a slot.
TEST(SetupText, IsOneValueALineUnderAVersionLine) {
    EXPECT_EQ(writeSetupText(smallSetup()),
              "ZarnRackSetup 1\r\n"
              "[rack]\r\n"
              "driver=Zarn Virtual ASIO\r\n"
              "input.0=0\r\ninput.1=2\r\ninput.2=0\r\ninput.3=0\r\n"
              "output.0=0\r\noutput.1=0\r\noutput.2=0\r\noutput.3=1\r\n"
              "muted.0=0\r\nmuted.1=0\r\nmuted.2=1\r\nmuted.3=0\r\n"
              "midiPorts=1\r\n"
              "midiPort=USB Keyboard\r\n"
              "[slot 0]\r\n"
              "path=C:\\Plugins\\ZarnDelay.dll\r\n"
              "name=ZarnDelay\r\n"
              "bypassed=1\r\n"
              "midiPort=-1\r\n"
              "midiChannel=0\r\n"
              "program=0\r\n"
              "bank=Q2NuSw==\r\n"
              "[slot 4]\r\n"
              "path=C:\\Plugins\\ZarnSynth.dll\r\n"
              "name=ZarnSynth\r\n"
              "bypassed=0\r\n"
              "midiPort=0\r\n"
              "midiChannel=3\r\n"
              "program=3\r\n"
              "bank=AP8Q\r\n"
              "[end]\r\n");
}

// Large and odd values, sixteen slots, texts that need escaping, bank sizes of every
// remainder modulo three (base64 padding), an empty rack.
std::vector<RackSetup> roundTripCases() {
    // The truncation test picks the sixteen-slot setup as element 2, so new cases belong at the
    // end.
    std::vector<RackSetup> cases;
    cases.push_back(smallSetup());
    cases.push_back(RackSetup());

    RackSetup full;
    // The percent sign and the tab cannot stand as they are: the parser takes % as the start of an
    // escape and refuses a raw control byte in a value.
    full.driverName = "Driver 100% \"odd\"\ttab=x";
    // Equal and empty names must survive as separate entries, because slots refer to a port by its
    // position and not by its name.
    full.midiPorts = {"Port A", "Port A", "=B%", ""};
    for (int k = 0; k < kSetupChainCount; ++k) {
        full.inputPair[k] = 7 * k;
        // Chain 0 gets the largest 32-bit int, the others the values just below it.
        full.outputPair[k] = 2147483647 - k;
        full.inputMuted[k] = k % 2 == 1;
    }
    for (int i = 0; i < kSetupSlotCount; ++i) {
        SetupSlot slot;
        slot.index = i;
        slot.path = "D:\\Plug ins\\" + std::to_string(i) + "\\Synth.dll";
        // Written raw, the line feed in slot 5's name would end the line early and leave "break"
        // as a line without a value.
        slot.name = i == 5 ? std::string("line\nbreak\r\x7f") : "Synth";
        slot.bypassed = i % 3 == 0;
        // Spreads the slots over all four ports and sixteen channels: slot 0 gives 15, port 0
        // channel 16; slot 5 gives 16 + 10 = 26, port 1 channel 11; slot 15 gives 48, port 3
        // channel 1. Slot 2 has no port.
        slot.midiSelection = i == 2 ? -1 : 16 * (i % 4) + (15 - i);
        slot.program = i == 7 ? 2147483647 : i;
        slot.ownProcess = i % 4 == 1;
        // Sizes run 0, 101, 202, 300 and so on, leaving remainders 0, 2, 1, 0 modulo three; slot 0
        // covers the empty bank.
        for (int b = 0; b < 100 * i + i % 3; ++b)
            slot.bank.push_back(static_cast<unsigned char>(b * 37 + i));
        full.slots.push_back(slot);
    }
    cases.push_back(full);

    RackSetup sparse; // routed slots on a port position the setup holds no port for
    SetupSlot last;
    last.index = 15;
    // 63 is port 3, channel 16, while the port list is empty. The position must be kept, not
    // refused or reset.
    last.midiSelection = 16 * 3 + 15;
    sparse.slots.push_back(last);
    cases.push_back(sparse);
    return cases;
}

TEST(SetupText, EveryFieldReadsBack) {
    const std::vector<RackSetup> cases = roundTripCases();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const std::string text = writeSetupText(cases[c]);
        RackSetup read;
        ASSERT_EQ(parseSetup(text, read), "");
        expectSameSetup(read, cases[c]);
        // Writing the result again also catches a written field that the comparison above does not
        // look at.
        EXPECT_EQ(writeSetupText(read), text);
    }
}

TEST(SetupText, LineFeedsAloneAndAByteOrderMarkAreAccepted) {
    std::string text = writeSetupText(smallSetup());
    std::string unix;
    for (char c : text)
        if (c != '\r')
            unix += c;
    RackSetup read;
    ASSERT_EQ(parseSetup("\xEF\xBB\xBF" + unix, read), "");
    expectSameSetup(read, smallSetup());
}

// Cut anywhere before its end line is whole, a setup is refused and the record keeps what
// it held: the small setup at every byte, the sixteen-slot one at every line break and one
// byte short of it.
TEST(SetupText, ATruncatedFileIsRefusedAtEveryLength) {
    // The braced list holds copies, so the vector returned by roundTripCases may be gone while the
    // loop runs.
    for (const RackSetup& source : {smallSetup(), roundTripCases()[2]}) {
        const std::string text = writeSetupText(source);
        const std::size_t whole = text.rfind("[end]") + 5;
        // Each prefix is parsed from its start, so the work grows with the square of the length;
        // the long text is therefore only sampled.
        const bool everyByte = text.size() < 2000;
        RackSetup keep = smallSetup();
        for (std::size_t n = 0; n < whole; ++n) {
            // The prefix stops before text[n]. With a line feed at n it ends in a lone carriage
            // return; with one at n + 1 it ends just before the carriage return, where the last
            // line looks complete.
            if (!everyByte && text[n] != '\n' && (n + 1 >= text.size() || text[n + 1] != '\n'))
                continue;
            ASSERT_NE(parseSetup(text.substr(0, n), keep), "") << "accepted at " << n << " bytes";
        }
        expectSameSetup(keep, smallSetup());
        RackSetup read; // the end line without its line break is whole
        EXPECT_EQ(parseSetup(text.substr(0, whole), read), "");
    }
}

struct Refusal {
    const char* what;
    std::string text;
    std::string message;
};

TEST(SetupText, DamagedAndForeignFilesAreRefusedWithTheirMessage) {
    const std::string good = writeSetupText(smallSetup());
    // Line numbers of smallSetup's text: 17 "midiPort=USB Keyboard", 18 "[slot 0]", 25 the first
    // bank, 26 "[slot 4]", 31 "midiChannel=3", 34 "[end]".
    const std::vector<Refusal> cases = {
        {"empty file", "", kNotASetup},
        {"a bank file",
         std::string("CcnK\0\0\0\x94"
                     "FxCh",
                     12),
         kNotASetup},
        {"first word only", "ZarnRackSetup\r\n", kNotASetup},
        {"version not a number", replaced(good, "ZarnRackSetup 1", "ZarnRackSetup one"),
         kNotASetup},
        {"newer version",
         replaced(good, "ZarnRackSetup 1", "ZarnRackSetup " + std::to_string(kSetupVersion + 1)),
         kNewerSetup},
        {"version 0", replaced(good, "ZarnRackSetup 1", "ZarnRackSetup 0"), damaged(1)},
        {"no rack section", replaced(good, "[rack]", "[slot 0]"), damaged(2)},
        {"huge port count", replaced(good, "midiPorts=1", "midiPorts=4000000000"), damaged(16)},
        {"count above the bytes left", replaced(good, "midiPorts=1", "midiPorts=900"), damaged(16)},
        {"fewer ports than counted", replaced(good, "midiPorts=1", "midiPorts=2"), damaged(2)},
        {"port before its count",
         replaced(replaced(good, "midiPorts=1\r\n", ""), "midiPort=USB Keyboard",
                  "midiPort=USB Keyboard\r\nmidiPorts=1"),
         damaged(16)},
        {"more ports than counted",
         replaced(good, "midiPort=USB Keyboard", "midiPort=USB Keyboard\r\nmidiPort=Other"),
         damaged(18)},
        {"bad base64", replaced(good, "bank=Q2NuSw==", "bank=Q2Nu$w=="), damaged(25)},
        {"base64 cut short", replaced(good, "bank=Q2NuSw==", "bank=Q2NuSw="), damaged(25)},
        {"unknown key", replaced(good, "bypassed=0", "bypass=0"), damaged(29)},
        {"repeated key", replaced(good, "program=3", "program=3\r\nprogram=4"), damaged(33)},
        {"missing key", replaced(good, "program=3\r\n", ""), damaged(26)},
        {"line without a value", replaced(good, "bypassed=0", "bypassed"), damaged(29)},
        {"number with a sign", replaced(good, "program=3", "program=+3"), damaged(32)},
        {"negative program", replaced(good, "program=3", "program=-3"), damaged(32)},
        {"bypass not 0 or 1", replaced(good, "bypassed=1", "bypassed=2"), damaged(21)},
        {"channel out of range", replaced(good, "midiChannel=3", "midiChannel=17"), damaged(31)},
        {"port without a channel", replaced(good, "midiChannel=3", "midiChannel=0"), damaged(26)},
        {"slot 16", replaced(good, "[slot 4]", "[slot 16]"), damaged(26)},
        {"slots out of order", replaced(good, "[slot 4]", "[slot 0]"), damaged(26)},
        {"unknown section", replaced(good, "[slot 4]", "[scene 1]"), damaged(26)},
        {"bad escape", replaced(good, "name=ZarnSynth", "name=Zarn%G1"), damaged(28)},
        {"control byte in a value", replaced(good, "name=ZarnSynth", "name=Zarn\tSynth"),
         damaged(28)},
        {"text after the end", good + "[slot 5]\r\n", damaged(35)},
        {"no end line", replaced(good, "[end]\r\n", ""), damaged(34)},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        RackSetup keep = smallSetup();
        // No text in the table holds this driver name, so a refused parse that had already stored
        // its own would show.
        keep.driverName = "kept";
        EXPECT_EQ(parseSetup(c.text, keep), c.message);
        EXPECT_EQ(keep.driverName, "kept");
        EXPECT_EQ(keep.slots.size(), 2u);
    }
}

} // namespace

// A slot whose plug-in runs in its own process has one line more, before its bank; a slot in
// the rack's process has none, so its text is what older versions write and read.
TEST(SetupText, AnOwnProcessSlotHasAProcessLineAndOthersNone) {
    RackSetup setup = smallSetup();
    // Element 1 of the vector is the synth, whose rack index is 4.
    setup.slots[1].ownProcess = true;
    const std::string text = writeSetupText(setup);
    EXPECT_EQ(text, replaced(writeSetupText(smallSetup()), "program=3\r\nbank=AP8Q",
                             "program=3\r\nprocess=1\r\nbank=AP8Q"));
    RackSetup read;
    ASSERT_EQ(parseSetup(text, read), "");
    EXPECT_FALSE(read.slots[0].ownProcess);
    EXPECT_TRUE(read.slots[1].ownProcess);
    // Covers a value above 1, a negative one, a repeated line and an empty value. Only refusal is
    // checked, not the line reported.
    for (const char* bad : {"process=2", "process=-1", "process=1\r\nprocess=1", "process="}) {
        SCOPED_TRACE(bad);
        RackSetup refused;
        EXPECT_NE(parseSetup(replaced(text, "process=1", bad), refused), "");
    }
}
