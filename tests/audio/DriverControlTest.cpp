// Driver control on the user-interface thread: set-up with its boxes and failures, the pair
// lists, start and stop with their log lines, changing driver while running, tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"

namespace {

// Expectations below give only text and title, since every box they name is a plain OK box. Title
// and button kind are part of the record, so a right text under a wrong title is still a mismatch.
RecordedBox box(const std::string& text, const std::string& title) {
    return {text, title, kBoxOk};
}

// The rate comes in as finished text, six decimals included ("48000.000000"), so the formatting is
// tested too and not recomputed here. In the cases below the stereo count follows the inputs
// alone, with an odd channel dropped: 8 in and 2 out give 4, 3 in give 1.
RecordedBox status(int minimum, int inputs, int outputs, int stereo, const char* rate) {
    return box("ASIO status: buffersize=" + std::to_string(minimum) +
                   "; inputs=" + std::to_string(inputs) + "; outputs=" + std::to_string(outputs) +
                   "; stereo channels=" + std::to_string(stereo) + "; sample rate=" + rate + ".",
               "ASIO Status");
}

// The box shows the bare ASIO type number: ASIOSTInt32LSB must appear as 18, ASIOSTFloat32LSB as
// 19. It is shown for the first input only, so one box stands for all inputs.
RecordedBox inputFormat(int type) {
    return box("ASIO format (input 1 L): " + std::to_string(type), "ASIO format");
}
// Expected only when there is an output to ask about: the case with no outputs lists the input box
// and no output box.
RecordedBox outputFormat(int type) {
    return box("ASIO format (output 1 L): " + std::to_string(type), "ASIO format");
}

using Strings = std::vector<std::string>;

} // namespace

// Spells the whole sentence out instead of building it with status(), so a mistake in that helper
// cannot hide a change of wording. The other tests may then rely on the helper.
TEST(DriverControl, StatusBoxMatchesTheExampleText) {
    RackTestRig rig;
    FakeAsioConfig c;
    c.inputs = 8;
    c.outputs = 8;
    c.minimumSize = 256;
    c.sampleRate = 44100.0;
    rig.choose(c);
    // Stops the test here if no box came up, since the next check reads entry 0. The status box is
    // the first of a normal set-up; the format boxes follow it.
    ASSERT_GE(rig.services.boxes.boxes().size(), 1u);
    EXPECT_EQ(rig.services.boxes.boxes()[0].text,
              "ASIO status: buffersize=256; inputs=8; outputs=8; stereo channels=4; sample "
              "rate=44100.000000.");
}

// One set-up: what the fake driver answers, then what the user must see. Boxes are compared in the
// order shown. The pair lists can be filled although ready is false, because they are written
// before the buffer size is asked for and the buffers are made.
struct SetUpCase {
    const char* name;
    FakeAsioConfig config;
    std::vector<RecordedBox> boxes;
    Strings inputPairs;
    Strings outputPairs;
    bool ready; // buffers created and float buffers allocated
};

class DriverSetUp : public ::testing::TestWithParam<SetUpCase> {};

// Runs one driver change per case on a fresh rig and compares everything visible, then the rack's
// own record. A new case needs only a new row in the table below.
TEST_P(DriverSetUp, ShowsItsBoxesAndFillsThePairLists) {
    const SetUpCase& t = GetParam();
    RackTestRig rig;
    FakeAsioDriver& driver = rig.choose(t.config);
    EXPECT_EQ(rig.services.boxes.boxes(), t.boxes);
    // This one line is the whole log, also for set-ups that fail: failures at this stage are told
    // by boxes, not by the log.
    EXPECT_EQ(rig.view.log, Strings{"ASIO config changing"});
    EXPECT_EQ(rig.view.inputPairEntries, t.inputPairs);
    EXPECT_EQ(rig.view.outputPairEntries, t.outputPairs);
    // An empty list must have no selection (-1), any other list starts at its first pair (0). The
    // two sides are independent: with 2 inputs and 0 outputs each chain shows 0 for input and -1
    // for output.
    for (int k = 0; k < kChainCount; ++k) {
        EXPECT_EQ(rig.view.inputPairSelection[k], t.inputPairs.empty() ? -1 : 0);
        EXPECT_EQ(rig.view.outputPairSelection[k], t.outputPairs.empty() ? -1 : 0);
    }
    const RackState& r = rig.rack;
    EXPECT_EQ(r.asioDriver.driver(), &driver); // the driver stays open after any set-up failure
    EXPECT_EQ(r.buffersCreated, t.ready);
    // Sizes are compared only after a complete set-up; for a failed one the loop below accepts an
    // empty list as well as entries that are null.
    if (t.ready) {
        EXPECT_EQ(r.inputBuffers.size(), static_cast<std::size_t>(r.driverInputCount));
        EXPECT_EQ(r.outputConversions.size(), static_cast<std::size_t>(r.driverOutputCount));
    }
    // For a failed set-up any entry left must be null, which also passes the alignment check,
    // because 0 % 64 is 0.
    for (float* b : r.inputBuffers) {
        EXPECT_EQ(b != nullptr, t.ready);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u) << "a buffer on a cache line";
    }
}

// Sets only the channel counts. The rest keeps the fake's defaults, which the expectations below
// rely on: a minimum size of 64, 48000 Hz and sample type 19 on both sides.
FakeAsioConfig config(long inputs, long outputs) {
    FakeAsioConfig c;
    c.inputs = inputs;
    c.outputs = outputs;
    return c;
}

// Takes the configuration by value and returns the changed copy, so a table row can adjust a few
// fields within one expression. The change is a plain function pointer, so the lambdas passed in
// must not capture anything.
FakeAsioConfig with(FakeAsioConfig c, void (*change)(FakeAsioConfig&)) {
    change(c);
    return c;
}

// The failing rows stop the set-up at successive steps: channel counts (no boxes but the error, no
// pairs), buffer size (pairs listed, no status box), buffer creation (status and formats shown,
// then the error). Counts or sizes out of range, such as 1025 inputs or 32769 frames, end like a
// failed call. A pair is named after its first channel, counted from 1, so 8 inputs give In 1, 3,
// 5 and 7. Row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DriverSetUp,
    ::testing::Values(
        SetUpCase{"EightInTwoOut",
                  config(8, 2),
                  {status(64, 8, 2, 4, "48000.000000"), inputFormat(19), outputFormat(19)},
                  {"In 1", "In 3", "In 5", "In 7"},
                  {"Out 1"},
                  true},
        SetUpCase{"ThreeInputs",
                  config(3, 2),
                  {status(64, 3, 2, 1, "48000.000000"), inputFormat(19), outputFormat(19)},
                  {"In 1"},
                  {"Out 1"},
                  true},
        SetUpCase{
            "OneInOneOut", config(1, 1), {box("No channels found", "ASIO error")}, {}, {}, false},
        SetUpCase{"NoOutputs",
                  config(2, 0),
                  {status(64, 2, 0, 1, "48000.000000"), inputFormat(19)},
                  {"In 1"},
                  {},
                  true},
        SetUpCase{"ZeroHertz",
                  with(config(2, 2), [](FakeAsioConfig& c) { c.sampleRate = 0.0; }),
                  {box("ASIO driver did not return a sample rate. Assuming 44.1KHz.", "ASIO"),
                   status(64, 2, 2, 1, "44100.000000"), inputFormat(19), outputFormat(19)},
                  {"In 1"},
                  {"Out 1"},
                  true},
        SetUpCase{"MinimumBelowPreferred",
                  with(config(2, 2),
                       [](FakeAsioConfig& c) {
                           // The two sizes differ on purpose: the rack must take the minimum, so
                           // the status box says 32 and not 512.
                           c.minimumSize = 32;
                           c.preferredSize = 512;
                       }),
                  {status(32, 2, 2, 1, "48000.000000"), inputFormat(19), outputFormat(19)},
                  {"In 1"},
                  {"Out 1"},
                  true},
        SetUpCase{"Int32LsbGives18",
                  with(config(2, 2),
                       [](FakeAsioConfig& c) {
                           // Different types for input and output, so that reading one side's type
                           // for the other would show up as swapped numbers in the format boxes.
                           c.inputType = ASIOSTInt32LSB;
                           c.outputType = ASIOSTInt16LSB;
                       }),
                  {status(64, 2, 2, 1, "48000.000000"), inputFormat(18), outputFormat(16)},
                  {"In 1"},
                  {"Out 1"},
                  true},
        SetUpCase{
            "GetChannelsFails",
            with(config(2, 2), [](FakeAsioConfig& c) { c.getChannelsResult = ASE_NotPresent; }),
            {box("GetChannels failed", "ASIO error")},
            {},
            {},
            false},
        SetUpCase{"GetBufferSizeFails",
                  with(config(2, 2),
                       [](FakeAsioConfig& c) { c.getBufferSizeResult = ASE_HWMalfunction; }),
                  {box("Get Buffer Size failed", "ASIO error")},
                  {"In 1"},
                  {"Out 1"},
                  false},
        SetUpCase{"MinimumBufferSizeZero",
                  with(config(2, 2), [](FakeAsioConfig& c) { c.minimumSize = 0; }),
                  {box("Get Buffer Size failed", "ASIO error")},
                  {"In 1"},
                  {"Out 1"},
                  false},
        SetUpCase{"MoreChannelsThanAnyDriverHas",
                  config(1025, 2),
                  {box("GetChannels failed", "ASIO error")},
                  {},
                  {},
                  false},
        SetUpCase{"AbsurdOutputCount",
                  config(2, 2147483647L),
                  {box("GetChannels failed", "ASIO error")},
                  {},
                  {},
                  false},
        SetUpCase{"MinimumBufferSizeBeyondAnyDriver",
                  with(config(2, 2), [](FakeAsioConfig& c) { c.minimumSize = 32769; }),
                  {box("Get Buffer Size failed", "ASIO error")},
                  {"In 1"},
                  {"Out 1"},
                  false},
        SetUpCase{
            "CreateBuffersFails",
            with(config(2, 2), [](FakeAsioConfig& c) { c.createBuffersResult = ASE_NoMemory; }),
            {status(64, 2, 2, 1, "48000.000000"), inputFormat(19), outputFormat(19),
             box("CreateBuffers failed", "ASIO error")},
            {"In 1"},
            {"Out 1"},
            false}),
    [](const ::testing::TestParamInfo<SetUpCase>& info) { return std::string(info.param.name); });

// Follows one successful set-up into the rack's record. Counts, types and sizes are all unequal,
// so that a value taken from the wrong side or the wrong channel cannot match by chance.
TEST(DriverControl, SetUpRecordsTheDriversAnswers) {
    RackTestRig rig;
    FakeAsioConfig c = config(3, 5);
    c.minimumSize = 48;
    c.preferredSize = 480;
    c.inputTypes = {ASIOSTInt24LSB, ASIOSTInt16LSB, ASIOSTFloat64LSB};
    // Names only three of the five outputs; the last two fall back to outputType below. That is
    // why the recorded list ends in 19, 19 after 27, 5, 2.
    c.outputTypes = {ASIOSTInt32LSB24, 5, ASIOSTInt32MSB};
    c.outputType = ASIOSTFloat32LSB;
    FakeAsioDriver& driver = rig.choose(c);

    const RackState& r = rig.rack;
    // The calls are not cleared after choosing, so this is the full sequence from opening on. Its
    // order matters: buffer creation needs both the channel counts and the buffer size already
    // known.
    EXPECT_EQ(driver.calls(), (Strings{"init", "getChannels", "getSampleRate", "getBufferSize",
                                       "createBuffers", "getLatencies"}));
    // The driver gets the rack window's handle, which ASIO drivers on Windows use as the parent of
    // their own windows.
    EXPECT_EQ(driver.initHandle, rig.view.window);
    EXPECT_EQ(r.driverInputCount, 3);
    EXPECT_EQ(r.driverOutputCount, 5);
    EXPECT_EQ(r.blockSize, 48);
    EXPECT_EQ(driver.createdBufferSize, 48);
    // Inputs and outputs are created in one call: 3 + 5 = 8 channels.
    EXPECT_EQ(driver.createdChannels, 8);
    EXPECT_EQ(r.sampleRate, 48000.0);
    EXPECT_EQ(r.inputSampleTypes, (std::vector<ASIOSampleType>{17, 16, 20}));
    EXPECT_EQ(r.outputSampleTypes, (std::vector<ASIOSampleType>{27, 5, 2, 19, 19}));
    ASSERT_EQ(r.bufferInfos.size(), 8u);
    // The single array holds the inputs first, then the outputs, whose channel numbers start again
    // at 0. Entry 2 is input 2, entry 3 is output 0 and entry 7 is output 4.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.bufferInfos[i].isInput, i < 3 ? ASIOTrue : ASIOFalse) << i;
        EXPECT_EQ(r.bufferInfos[i].channelNum, static_cast<long>(i < 3 ? i : i - 3)) << i;
        // ASIO works with two halves per channel and switches between them, so both pointers must
        // be filled in.
        EXPECT_NE(r.bufferInfos[i].buffers[0], nullptr);
        EXPECT_NE(r.bufferInfos[i].buffers[1], nullptr);
    }
    // Float buffers start as silence.
    ASSERT_EQ(r.inputBuffers.size(), 3u);
    for (float* b : r.inputBuffers)
        for (int n = 0; n < 48; ++n)
            ASSERT_EQ(b[n], 0.0f);
    // Each channel's conversion is chosen from its type here, once: type 5 has no rule.
    ASSERT_EQ(r.inputConversions.size(), 3u);
    ASSERT_EQ(r.outputConversions.size(), 5u);
    for (const InputConversion& c : r.inputConversions)
        EXPECT_NE(c.rule, nullptr);
    // Bytes per sample in the driver's buffer, in output order. ASIOSTInt32LSB24 takes 4 because
    // its 24 bits sit in a 32-bit word; the type without a rule gets 0.
    const std::size_t outputBytes[] = {4, 0, 4, 4, 4};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.outputConversions[i].rule != nullptr, i != 1) << i;
        EXPECT_EQ(r.outputConversions[i].sampleBytes, outputBytes[i]) << i;
    }
    // The scale follows the significant bits, not the storage: output 2 uses the full 32-bit
    // range, while output 0 uses the 24-bit factor although its samples also take 4 bytes.
    // Big-endian order does not change the factor.
    EXPECT_EQ(r.outputConversions[2].factor, r.conversionFactors.toInt32);
    EXPECT_EQ(r.outputConversions[0].factor, r.conversionFactors.toInt24);
    // The callbacks in their fixed order.
    ASSERT_NE(driver.callbacks(), nullptr);
    // The driver must hold the rack's own free functions. ASIO's callbacks carry no context
    // pointer, so they have to find the rack by other means than an argument.
    EXPECT_EQ(driver.callbacks()->bufferSwitch, &bufferSwitch);
    EXPECT_EQ(driver.callbacks()->sampleRateDidChange, &sampleRateDidChange);
    EXPECT_EQ(driver.callbacks()->asioMessage, &asioMessage);
    EXPECT_EQ(driver.callbacks()->bufferSwitchTimeInfo, &bufferSwitchTimeInfo);
    EXPECT_EQ(r.conversionFactors.toInt16, 16384.0f);
}

// The list entry exists but opening it yields no driver. The change ends without a box, and it is
// the later Start that tells the user.
TEST(DriverControl, DriverThatCannotBeOpenedShowsNothing) {
    RackTestRig rig;
    rig.drivers.add("Broken", nullptr);
    rig.view.driverSelection = 0;
    changeDriver(rig.rack, rig.services.set);
    EXPECT_TRUE(rig.services.boxes.boxes().empty());
    EXPECT_EQ(rig.rack.asioDriver.driver(), nullptr);
    // The choice is kept although nothing is open, so driverIndex alone does not tell whether
    // there is a driver; the pointer does. Start goes by the pointer and gives the same box as
    // when nothing was chosen.
    EXPECT_EQ(rig.rack.driverIndex, 0);
    EXPECT_TRUE(rig.view.inputPairEntries.empty());
    startAudio(rig.rack, rig.services.set);
    EXPECT_EQ(rig.services.boxes.boxes(), std::vector<RecordedBox>{box("No ASIO Driver", "Error")});
    EXPECT_FALSE(rig.rack.audioRunning.load());
}

// Walks one rig through stop, start, start and stop. The steps depend on each other: the view's
// log is cleared between them, but the driver's calls add up, so each later check lists all calls
// since the set-up.
TEST(DriverControl, StartAndStopLogTheirStepsAndFollowTheStateTable) {
    RackTestRig rig;
    FakeAsioDriver& driver = rig.choose(config(2, 2));
    rig.services.boxes.clear();
    rig.view.log.clear();
    driver.clearCalls();

    // Stop while stopped writes only its first line and calls nothing.
    stopAudio(rig.rack);
    // The attempt is logged before the state is looked at, so a refused stop leaves this line and
    // nothing else.
    EXPECT_EQ(rig.view.log, Strings{"Attempting to stop ASIO"});
    EXPECT_TRUE(driver.calls().empty());

    rig.view.log.clear();
    startAudio(rig.rack, rig.services.set);
    EXPECT_EQ(rig.view.log, (Strings{"Attempting to start ASIO", "ASIO Started"}));
    EXPECT_TRUE(rig.rack.audioRunning.load());
    // Chain buffers live only while audio runs: made by Start, aligned to 64 bytes and silent, so
    // the first block cannot play leftover memory.
    for (float* b : rig.rack.chainBuffers) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
        for (int n = 0; n < rig.rack.blockSize; ++n)
            ASSERT_EQ(b[n], 0.0f);
    }

    // Start twice: the second is refused and changes nothing.
    rig.view.log.clear();
    // Kept to show that the refused second start does not allocate again; replacing the buffers
    // would pull them from under a running buffer switch.
    float* firstChain = rig.rack.chainBuffers[0];
    startAudio(rig.rack, rig.services.set);
    EXPECT_EQ(rig.view.log, Strings{"Attempting to start ASIO"});
    EXPECT_EQ(rig.services.boxes.boxes(),
              std::vector<RecordedBox>{box("ASIO already started?", "Error")});
    EXPECT_EQ(rig.rack.chainBuffers[0], firstChain);
    // Still a single start: the second was refused before it reached the driver.
    EXPECT_EQ(driver.calls(), Strings{"start"});

    rig.view.log.clear();
    stopAudio(rig.rack);
    EXPECT_EQ(rig.view.log, (Strings{"Attempting to stop ASIO", "ASIO Stopped"}));
    EXPECT_FALSE(rig.rack.audioRunning.load());
    EXPECT_EQ(driver.calls(), (Strings{"start", "stop"}));
    // Stop gives the chain buffers back and clears the pointers, while the driver's own buffers
    // stay, so the next Start needs no new set-up.
    for (float* b : rig.rack.chainBuffers)
        EXPECT_EQ(b, nullptr);
    // Ready again: the driver keeps its buffers.
    EXPECT_TRUE(rig.rack.buffersCreated);
    EXPECT_EQ(rig.rack.asioDriver.driver(), &driver);
}

// Nothing was ever chosen here, unlike the driver that failed to open, yet the user gets the same
// box.
TEST(DriverControl, StartBeforeAnyDriverIsChosen) {
    RackTestRig rig;
    startAudio(rig.rack, rig.services.set);
    EXPECT_EQ(rig.view.log, Strings{"Attempting to start ASIO"});
    EXPECT_EQ(rig.services.boxes.boxes(), std::vector<RecordedBox>{box("No ASIO Driver", "Error")});
    EXPECT_FALSE(rig.rack.audioRunning.load());
}

// A driver that refuses to start, or whose set-up stopped early (no channels, no buffers), is
// not counted as running: the log says why, and the next Start / Stop starts again.
TEST(DriverControl, StartThatFailsIsNotReportedAsStarted) {
    // The reason is the second log line; startAsked tells whether the driver's start may be called
    // at all. After an incomplete set-up it must not be.
    struct Case {
        const char* what;
        FakeAsioConfig config;
        const char* reason;
        bool startAsked;
    };
    const Case cases[] = {
        {"refused start",
         with(config(2, 2), [](FakeAsioConfig& c) { c.startResult = ASE_HWMalfunction; }),
         "ASIO not started: the driver refused to start", true},
        {"no channels", config(1, 1), "ASIO not started: the driver's set-up did not complete",
         false},
        {"no buffers",
         with(config(2, 2), [](FakeAsioConfig& c) { c.createBuffersResult = ASE_NoMemory; }),
         "ASIO not started: the driver's set-up did not complete", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RackTestRig rig;
        FakeAsioDriver& driver = rig.choose(c.config);
        rig.services.boxes.clear();
        rig.view.log.clear();
        startAudio(rig.rack, rig.services.set);
        // The box is the same for all three causes; only the log tells them apart.
        EXPECT_EQ(rig.services.boxes.boxes(),
                  std::vector<RecordedBox>{box("ASIO start failed", "ASIO error")});
        EXPECT_EQ(rig.view.log, (Strings{"Attempting to start ASIO", c.reason}));
        EXPECT_FALSE(rig.rack.audioRunning.load());
        // The emptiness check comes first because back() on an empty vector is undefined. The
        // set-up's calls are still in the list, so the last entry is what shows whether start was
        // reached.
        EXPECT_EQ(c.startAsked, !driver.calls().empty() && driver.calls().back() == "start");
        for (float* chain : rig.rack.chainBuffers)
            EXPECT_EQ(chain, nullptr);
        rig.view.log.clear();
        // Stop now behaves as on a rack that never ran: its first line only, with no stopped line.
        stopAudio(rig.rack);
        EXPECT_EQ(rig.view.log, Strings{"Attempting to stop ASIO"});
    }
}

TEST(DriverControl, ChangingDriverWhileRunningStopsWithoutTheStoppedLine) {
    RackTestRig rig;
    // Other counts and another block size than the first driver's, so values left over from it
    // would be noticed.
    FakeAsioConfig c2 = config(4, 4);
    c2.minimumSize = 128;
    FakeAsioDriver& first = rig.add(config(2, 2), "First");
    FakeAsioDriver& second = rig.add(c2, "Second");
    rig.view.driverSelection = 0;
    changeDriver(rig.rack, rig.services.set);
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    rig.view.log.clear();
    // Cleared after the start, so the list below holds only what the change itself does to the
    // first driver.
    first.clearCalls();
    rig.services.boxes.clear();

    rig.view.driverSelection = 1;
    changeDriver(rig.rack, rig.services.set);
    EXPECT_EQ(rig.view.log, Strings{"ASIO config changing"});
    EXPECT_FALSE(rig.rack.audioRunning.load());
    // Stopped (once by the change, once by the tear-down), buffers disposed, then closed.
    EXPECT_EQ(first.calls(), (Strings{"stop", "stop", "disposeBuffers"}));
    // This list is never cleared, so it covers both changes. The old driver must be closed before
    // the new one is opened.
    EXPECT_EQ(rig.drivers.calls, (Strings{"open 0", "close 0", "open 1"}));
    EXPECT_FALSE(rig.drivers.entries[0].open);
    EXPECT_EQ(rig.rack.asioDriver.driver(), &second);
    EXPECT_EQ(rig.rack.blockSize, 128);
    // Rebuilt from the second driver's 4 inputs, giving two pairs where the first driver had one.
    EXPECT_EQ(rig.view.inputPairEntries, (Strings{"In 1", "In 3"}));
    EXPECT_FALSE(second.started);
    for (float* b : rig.rack.chainBuffers)
        EXPECT_EQ(b, nullptr);
    // Audio stays off until Start.
    EXPECT_EQ(rig.services.boxes.boxes().size(), 3u);
    rig.view.log.clear();
    stopAudio(rig.rack);
    EXPECT_EQ(rig.view.log, Strings{"Attempting to stop ASIO"});
    startAudio(rig.rack, rig.services.set);
    EXPECT_TRUE(second.started);
}

// Starts from a running rack, so the tear-down has to stop the audio itself. Afterwards counts,
// lists and pointers must all be back to empty, since a later set-up or tear-down goes by them.
TEST(DriverControl, TearDownStopsDisposesClosesAndEmptiesEverything) {
    RackTestRig rig;
    FakeAsioDriver& driver = rig.choose(config(4, 2));
    startAudio(rig.rack, rig.services.set);
    driver.clearCalls();
    tearDownDriver(rig.rack);
    EXPECT_EQ(driver.calls(), (Strings{"stop", "disposeBuffers"}));
    EXPECT_EQ(rig.drivers.calls.back(), "close 0");
    const RackState& r = rig.rack;
    EXPECT_EQ(r.asioDriver.driver(), nullptr);
    EXPECT_FALSE(r.audioRunning.load());
    EXPECT_FALSE(r.buffersCreated);
    EXPECT_EQ(r.driverInputCount, 0);
    EXPECT_EQ(r.driverOutputCount, 0);
    EXPECT_TRUE(r.bufferInfos.empty());
    EXPECT_TRUE(r.inputSampleTypes.empty());
    EXPECT_TRUE(r.outputSampleTypes.empty());
    EXPECT_TRUE(r.inputBuffers.empty());
    EXPECT_TRUE(r.inputConversions.empty());
    EXPECT_TRUE(r.outputConversions.empty());
    // A second tear-down finds nothing to free twice.
    tearDownDriver(rig.rack);
    // The list is unchanged since the first tear-down: with no driver open, neither stop nor
    // dispose is called again.
    EXPECT_EQ(driver.calls(), (Strings{"stop", "disposeBuffers"}));
}

// Disposing belongs only to buffers that were created, so buffersCreated and not the open driver
// must decide it.
TEST(DriverControl, FailedCreateBuffersIsNotDisposed) {
    RackTestRig rig;
    FakeAsioConfig c = config(2, 2);
    c.createBuffersResult = ASE_InvalidMode;
    FakeAsioDriver& driver = rig.choose(c);
    // Block size and sample types are recorded before the buffers are asked for, so they remain
    // after the failure and do not prove that buffers exist.
    EXPECT_EQ(rig.rack.blockSize, 64);
    EXPECT_EQ(rig.rack.inputSampleTypes, (std::vector<ASIOSampleType>{19, 19}));
    EXPECT_EQ(rig.rack.outputSampleTypes, (std::vector<ASIOSampleType>{19, 19}));
    driver.clearCalls();
    tearDownDriver(rig.rack);
    // Stop is sent although audio never ran; only the dispose is left out.
    EXPECT_EQ(driver.calls(), Strings{"stop"});
}

// A driver left open by a failed set-up is not started; one that calls the buffer switch
// anyway must not reach buffers that were never made.
TEST(DriverControl, BufferSwitchOnADriverWithoutBuffersTouchesNothing) {
    FakeAsioConfig refusing = config(2, 2);
    refusing.createBuffersResult = ASE_InvalidMode;
    // Two ways to end with an open driver and no buffers: creation refused, and one input with one
    // output, where the set-up ends before it asks for a size.
    for (const FakeAsioConfig& c : {refusing, config(1, 1)}) {
        RackTestRig rig;
        rig.choose(c);
        ASSERT_FALSE(rig.rack.buffersCreated);
        startAudio(rig.rack, rig.services.set);
        ASSERT_FALSE(rig.rack.audioRunning.load());
        // Called directly, as a driver would, through both entry points and with both buffer
        // halves (0 and 1).
        bufferSwitch(0, ASIOTrue);
        bufferSwitchTimeInfo(nullptr, 1, ASIOTrue);
        // The early way out must also leave the flag cleared, or the rack would seem to be inside
        // a buffer switch for good.
        EXPECT_FALSE(rig.rack.inBufferSwitch.load());
    }
}

// The driver chosen again, and Start pressed, while the set-up's boxes are up (their message
// loop runs other commands): both are refused, and the set-up completes as if alone.
TEST(DriverControl, DriverOperationsStartedWhileItsBoxesAreUpAreRefused) {
    RackTestRig rig;
    FakeAsioDriver& driver = rig.add(config(2, 2));
    rig.view.driverSelection = 0;
    int nested = 0;
    // Runs while the box is up, in place of the message loop. It acts on the status box alone,
    // which comes before the buffers are created, so the nested calls meet a half-finished set-up.
    // Without the title check it would run for the format boxes too.
    rig.services.boxes.whileShown = [&](const RecordedBox& box) {
        if (box.title != "ASIO Status")
            return;
        ++nested;
        changeDriver(rig.rack, rig.services.set);
        startAudio(rig.rack, rig.services.set);
    };
    changeDriver(rig.rack, rig.services.set);
    rig.services.boxes.whileShown = nullptr;
    // Proves that the nested calls really ran; otherwise the checks below would pass without
    // testing anything.
    EXPECT_EQ(1, nested);
    const Strings calls = driver.calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "createBuffers"));
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "start"));
    // Two equal lines, one for the refused change and one for the refused start. The log also
    // holds other lines, so the refusals are picked out before comparing.
    const Strings busy(2, "ASIO busy: the driver operation under way has not finished");
    Strings refusals;
    for (const std::string& line : rig.view.log)
        if (line == busy[0])
            refusals.push_back(line);
    EXPECT_EQ(busy, refusals);
    EXPECT_TRUE(rig.rack.buffersCreated);
    rig.view.log.clear();
    // The refusal ends with the operation: once the set-up is done, an ordinary Start works.
    startAudio(rig.rack, rig.services.set);
    EXPECT_EQ(rig.view.log, (Strings{"Attempting to start ASIO", "ASIO Started"}));
}

// Four channels a side make two pairs, so 0 and 1 are valid. Pairs 3 and 2 are out of range and
// fall back to 0, while a 1 is kept. The routing is set before the driver is chosen, as if left
// from a larger one.
TEST(DriverControl, ChangingDriverBringsRoutingIntoRange) {
    RackTestRig rig;
    rig.rack.chainInputPair[0] = 3;
    rig.rack.chainInputPair[1] = 1;
    rig.rack.chainOutputPair[2] = 2;
    rig.rack.chainOutputPair[3] = 1;
    rig.choose(config(4, 4));
    EXPECT_EQ(rig.rack.chainInputPair[0].load(), 0);
    EXPECT_EQ(rig.rack.chainInputPair[1].load(), 1);
    EXPECT_EQ(rig.rack.chainOutputPair[2].load(), 0);
    EXPECT_EQ(rig.rack.chainOutputPair[3].load(), 1);
    // The window must show the routing after the correction, not the pair that was asked for.
    EXPECT_EQ(rig.view.inputPairSelection[1], 1);
    EXPECT_EQ(rig.view.outputPairSelection[3], 1);
    EXPECT_EQ(rig.view.inputPairSelection[0], 0);
}

// A selection of -1 runs the same change with nothing to open afterwards: the old driver is closed
// and both pair lists are emptied.
TEST(DriverControl, ChoosingNoDriverClosesTheOpenOne) {
    RackTestRig rig;
    rig.choose(config(2, 2));
    rig.view.driverSelection = -1;
    changeDriver(rig.rack, rig.services.set);
    EXPECT_EQ(rig.rack.driverIndex, -1);
    EXPECT_EQ(rig.rack.asioDriver.driver(), nullptr);
    EXPECT_FALSE(rig.drivers.anyOpen());
    EXPECT_TRUE(rig.view.inputPairEntries.empty());
    EXPECT_TRUE(rig.view.outputPairEntries.empty());
}

TEST(DriverControl, ControlPanelAndDriverCallbacks) {
    RackTestRig rig;
    // Without a driver the panel request ends in the same box as Start.
    showDriverPanel(rig.rack, rig.services.set);
    EXPECT_EQ(rig.services.boxes.boxes(), std::vector<RecordedBox>{box("No ASIO Driver", "Error")});

    FakeAsioDriver& driver = rig.choose(config(2, 2));
    rig.services.boxes.clear();
    driver.clearCalls();
    showDriverPanel(rig.rack, rig.services.set);
    EXPECT_EQ(driver.calls(), Strings{"controlPanel"});
    EXPECT_TRUE(rig.services.boxes.boxes().empty());

    // A rate change is only noted by the callback; the box comes from the user-interface
    // thread, and the rack keeps its rate.
    driver.callbacks()->sampleRateDidChange(96000.0);
    EXPECT_TRUE(rig.services.boxes.boxes().empty());
    // Picks up what the callback noted and shows the box. A driver may call back on its own
    // thread, where a box would hold up the audio.
    serviceDriverRequests(rig.rack, rig.services.set, 0);
    EXPECT_EQ(rig.services.boxes.boxes(),
              std::vector<RecordedBox>{box(
                  "ASIO: sample rate changed! Not supported in this application!", "ASIO error")});
    EXPECT_EQ(rig.rack.sampleRate, 48000.0);
    // The rate change leads to no new set-up: the driver has still seen only the panel call.
    EXPECT_EQ(driver.calls(), Strings{"controlPanel"});

    // Which selectors the rack handles, and its engine version.
    const struct {
        // For kAsioSelectorSupported the value is the selector being asked about, and the answer
        // is 1 if the rack handles it. In the other rows the selector is sent itself: the engine
        // version answers 2, the time info and time code selectors 0.
        long selector, value, answer;
    } rows[] = {
        {kAsioSelectorSupported, kAsioSelectorSupported, 1},
        {kAsioSelectorSupported, kAsioEngineVersion, 1},
        {kAsioSelectorSupported, kAsioResetRequest, 1},
        {kAsioSelectorSupported, kAsioBufferSizeChange, 1},
        {kAsioSelectorSupported, kAsioResyncRequest, 1},
        {kAsioSelectorSupported, kAsioLatenciesChanged, 1},
        {kAsioSelectorSupported, kAsioSupportsTimeInfo, 0},
        {kAsioSelectorSupported, kAsioSupportsTimeCode, 0},
        {kAsioSelectorSupported, 0, 0},
        {kAsioSelectorSupported, 99, 0},
        {kAsioEngineVersion, 0, 2},
        {kAsioSupportsTimeInfo, 0, 0},
        {kAsioSupportsTimeCode, 0, 0},
        {0, 0, 0},
        {9, 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(driver.callbacks()->asioMessage(row.selector, row.value, nullptr, nullptr),
                  row.answer)
            << row.selector << " " << row.value;
    // Asking whether kAsioResetRequest is supported is not a reset request, so servicing must
    // leave the driver alone.
    serviceDriverRequests(rig.rack, rig.services.set, 0);
    EXPECT_EQ(driver.calls(), Strings{"controlPanel"}); // none of those asked for a reset
    // The rack hands no time information back, so the answer is null, also for a null argument and
    // with audio not started.
    EXPECT_EQ(driver.callbacks()->bufferSwitchTimeInfo(nullptr, 0, ASIOTrue), nullptr);
}
