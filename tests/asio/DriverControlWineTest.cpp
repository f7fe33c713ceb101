// Driver control on the real virtual ASIO driver under Wine: every set-up case and failure of
// the driver (channel counts, no rate, minimum below preferred, formats, refusing calls) with
// the exact message boxes, log lines and pair lists, and starting, stopping, changing the
// driver while it runs, the rate-change report and the control panel.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "asio/VirtualRackRig.h"

namespace {

// Every box expected here has only the OK button, so a case states just its text and title, and
// the whole record is compared with what the rack showed.
RecordedBox box(const char* text, const char* title) {
    return {text, title, kBoxOk};
}

// EnumChildWindows callback. The LPARAM carries the address of the caller's std::string, which
// must outlive the enumeration; texts are appended with no separator, so a search should stay
// within one child's text.
BOOL CALLBACK collectText(HWND child, LPARAM text) {
    char buffer[2048];
    // Copies at most 2047 characters plus the terminator; a longer text is cut, and a child
    // without text adds nothing.
    GetWindowTextA(child, buffer, sizeof buffer);
    *reinterpret_cast<std::string*>(text) += buffer;
    // FALSE would end the enumeration at this child, and the texts of later children would be
    // missed.
    return TRUE;
}

// The stereo channel count follows the side with more pairs: 8 in and 2 out, or 3 in and 8 out,
// still give 4 in the cases below. The rate is printed with six decimals, so the text must match
// to the last zero.
const RecordedBox kStatus8x8 = box("ASIO status: buffersize=256; inputs=8; outputs=8; stereo "
                                   "channels=4; sample rate=44100.000000.",
                                   "ASIO Status");
// The number is the ASIOSampleType value itself: ASIOSTInt32LSB is 18, Int16LSB 16 and Float32LSB
// 19. Only the first channel of each direction gets a box.
const RecordedBox kInputFormat18 = box("ASIO format (input 1 L): 18", "ASIO format");
const RecordedBox kOutputFormat18 = box("ASIO format (output 1 L): 18", "ASIO format");
// A pair is listed under the name of its first channel, so eight channels give the odd-numbered
// names 1, 3, 5 and 7.
const std::vector<std::string> kFourInputPairs = {"Virtual In 1", "Virtual In 3", "Virtual In 5",
                                                  "Virtual In 7"};
const std::vector<std::string> kFourOutputPairs = {"Virtual Out 1", "Virtual Out 3",
                                                   "Virtual Out 5", "Virtual Out 7"};

// One numeric driver setting, written to the rig's configuration before the driver is chosen.
struct Value {
    const char* name;
    DWORD value;
};

// One driver configuration and the state the rack must be in once set-up has ended, whether it
// succeeded or broke off.
struct SetUpCase {
    const char* name;
    std::vector<Value> values;
    // Compared as a whole list, so the order counts and an extra box fails the case.
    std::vector<RecordedBox> boxes;
    std::vector<std::string> inputPairs;
    std::vector<std::string> outputPairs;
    // 0 means the block size is not checked, for cases where set-up ends before one is settled.
    int blockSize;
    bool buffersCreated;
};

// The failing cases pin down the order of set-up. When getChannels fails, both pair lists stay
// empty; when getBufferSize fails, they are already filled but no status box has appeared; when
// createBuffers fails, the status and format boxes have been shown and the block size is already
// 256. An odd last channel makes no pair: 3 inputs give one entry, and 1 in with 1 out gives none,
// which is an error.
std::vector<SetUpCase> setUpCases() {
    return {
        {"defaults: 8 in, 8 out, Int32LSB gives 18",
         {},
         {kStatus8x8, kInputFormat18, kOutputFormat18},
         kFourInputPairs,
         kFourOutputPairs,
         256,
         true},
        {"8 in, 2 out",
         {{"OutputChannels", 2}},
         {box("ASIO status: buffersize=256; inputs=8; outputs=2; stereo channels=4; sample "
              "rate=44100.000000.",
              "ASIO Status"),
          kInputFormat18, kOutputFormat18},
         kFourInputPairs,
         {"Virtual Out 1"},
         256,
         true},
        {"3 inputs",
         {{"InputChannels", 3}},
         {box("ASIO status: buffersize=256; inputs=3; outputs=8; stereo channels=4; sample "
              "rate=44100.000000.",
              "ASIO Status"),
          kInputFormat18, kOutputFormat18},
         {"Virtual In 1"},
         kFourOutputPairs,
         256,
         true},
        {"1 in, 1 out",
         {{"InputChannels", 1}, {"OutputChannels", 1}},
         {box("No channels found", "ASIO error")},
         {},
         {},
         0,
         false},
        {"0 Hz",
         {{"SampleRate", 0}},
         {box("ASIO driver did not return a sample rate. Assuming 44.1KHz.", "ASIO"), kStatus8x8,
          kInputFormat18, kOutputFormat18},
         kFourInputPairs,
         kFourOutputPairs,
         256,
         true},
        {"minimum below preferred",
         {{"MinBufferSize", 128}, {"PreferredBufferSize", 1024}, {"SampleRate", 48000}},
         {box("ASIO status: buffersize=128; inputs=8; outputs=8; stereo channels=4; sample "
              "rate=48000.000000.",
              "ASIO Status"),
          kInputFormat18, kOutputFormat18},
         kFourInputPairs,
         kFourOutputPairs,
         128,
         true},
        {"Int16LSB in, Float32LSB out",
         {{"InputSampleType", ASIOSTInt16LSB}, {"OutputSampleType", ASIOSTFloat32LSB}},
         {kStatus8x8, box("ASIO format (input 1 L): 16", "ASIO format"),
          box("ASIO format (output 1 L): 19", "ASIO format")},
         kFourInputPairs,
         kFourOutputPairs,
         256,
         true},
        {"getChannels fails",
         {{"FailGetChannels", 1}},
         {box("GetChannels failed", "ASIO error")},
         {},
         {},
         0,
         false},
        {"getBufferSize fails",
         {{"FailGetBufferSize", 1}},
         {box("Get Buffer Size failed", "ASIO error")},
         kFourInputPairs,
         kFourOutputPairs,
         0,
         false},
        {"createBuffers fails",
         {{"FailCreateBuffers", 1}},
         {kStatus8x8, kInputFormat18, kOutputFormat18, box("CreateBuffers failed", "ASIO error")},
         kFourInputPairs,
         kFourOutputPairs,
         256,
         false},
    };
}

TEST(DriverControlOnVirtualDriver, SetUpShowsTheExactBoxesAndFillsThePairLists) {
    for (const SetUpCase& c : setUpCases()) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case keeps boxes, log lines and rack state from carrying over into
        // the next.
        VirtualRackRig rig("driver-control");
        for (const Value& v : c.values)
            rig.config.set(v.name, v.value);
        // Set-up runs inside this call, so the settings must be in place first. It returns true in
        // the failing cases too: the result does not tell whether set-up succeeded.
        ASSERT_TRUE(rig.chooseVirtualDriver());
        EXPECT_EQ(rig.boxes.boxes(), c.boxes);
        // The same single line is expected in every case, because set-up failures are reported in
        // boxes and not in the log.
        EXPECT_EQ(rig.view.log, std::vector<std::string>{"ASIO config changing"});
        EXPECT_EQ(rig.view.inputPairEntries, c.inputPairs);
        EXPECT_EQ(rig.view.outputPairEntries, c.outputPairs);
        EXPECT_NE(rig.rack.asioDriver.driver(), nullptr) << "the driver stays open after a failure";
        EXPECT_EQ(rig.rack.buffersCreated, c.buffersCreated);
        if (c.blockSize > 0) {
            EXPECT_EQ(rig.rack.blockSize, c.blockSize);
        }
    }
}

// Input 3 belongs to no pair: no chain can read it, so it is never routed and never converted,
// while the pair the chains read is converted every buffer.
TEST(DriverControlOnVirtualDriver, ThirdInputIsNeverRoutedNorConverted) {
    VirtualRackRig rig("driver-control");
    rig.config.set("InputChannels", 3u);
    rig.config.set("OutputWavPath", std::string());
    ASSERT_TRUE(rig.chooseVirtualDriver());
    // The unpaired third input still gets a buffer of its own, which is what lets its silence be
    // checked below.
    ASSERT_EQ(rig.rack.inputBuffers.size(), 3u);
    startAudio(rig.rack, rig.services);
    // Nominally about 34 blocks of 256 frames at 44.1 kHz, each lasting 5.8 ms.
    Sleep(200);
    stopAudio(rig.rack);
    // Largest magnitude in the block left in the channel's buffer, read after audio has stopped.
    const auto peak = [&rig](std::size_t channel) {
        double p = 0;
        for (int n = 0; n < rig.rack.blockSize; ++n)
            p = std::max(p, std::fabs(static_cast<double>(rig.rack.inputBuffers[channel][n])));
        return p;
    };
    // Inputs 1 and 2 carry their sines at a quarter of Int32 full scale: 0.5 in rack units.
    EXPECT_NEAR(peak(0), 0.5, 0.01);
    EXPECT_NEAR(peak(1), 0.5, 0.01);
    // Exactly zero, with no tolerance: even one converted sample of the input's signal would show.
    EXPECT_EQ(peak(2), 0.0);
    for (int k = 0; k < kChainCount; ++k)
        EXPECT_EQ(rig.rack.chainInputPair[k].load(), 0);
}

TEST(DriverControlOnVirtualDriver, RefusedStartIsReportedAndAudioIsNotRunning) {
    VirtualRackRig rig("driver-control");
    // Only the start is refused; set-up still completes, so the driver is open with its buffers
    // created.
    rig.config.set("FailStart", 1u);
    ASSERT_TRUE(rig.chooseVirtualDriver());
    // Drops what set-up itself showed and logged, so the exact comparisons below see only the
    // start.
    rig.boxes.clear();
    rig.view.log.clear();
    startAudio(rig.rack, rig.services);
    EXPECT_EQ(rig.boxes.boxes(), std::vector<RecordedBox>{box("ASIO start failed", "ASIO error")});
    EXPECT_EQ(rig.view.log, (std::vector<std::string>{"Attempting to start ASIO",
                                                      "ASIO not started: the driver refused to "
                                                      "start"}));
    EXPECT_FALSE(rig.rack.audioRunning.load());
    // The next press of Start / Stop tries to start again; there is nothing to stop.
    stopAudio(rig.rack);
    // The log was not cleared in between, so the stop has added just its attempt line and no line
    // saying that audio stopped.
    EXPECT_EQ(rig.view.log,
              (std::vector<std::string>{"Attempting to start ASIO",
                                        "ASIO not started: the driver refused to start",
                                        "Attempting to stop ASIO"}));
    EXPECT_FALSE(rig.rack.audioRunning.load());
}

TEST(DriverControlOnVirtualDriver, StartAndStopInTheWrongStateOnlyReport) {
    VirtualRackRig rig("driver-control");
    rig.config.set("OutputWavPath", std::string());
    startAudio(rig.rack, rig.services);
    // No driver has been chosen yet. The recorded boxes add up, so the panel call below makes the
    // list two equal entries.
    EXPECT_EQ(rig.boxes.boxes(), std::vector<RecordedBox>{box("No ASIO Driver", "Error")});
    showDriverPanel(rig.rack, rig.services);
    EXPECT_EQ(rig.boxes.boxes(), (std::vector<RecordedBox>{box("No ASIO Driver", "Error"),
                                                           box("No ASIO Driver", "Error")}));

    ASSERT_TRUE(rig.chooseVirtualDriver());
    rig.boxes.clear();
    rig.view.log.clear();
    startAudio(rig.rack, rig.services);
    // The second start must leave the running audio alone and only show the box.
    startAudio(rig.rack, rig.services);
    EXPECT_EQ(rig.boxes.boxes(), std::vector<RecordedBox>{box("ASIO already started?", "Error")});
    stopAudio(rig.rack);
    // Removes the lines of the stop that really ended audio, leaving the second one to be judged
    // alone.
    rig.view.log.clear();
    stopAudio(rig.rack);
    EXPECT_EQ(rig.view.log, std::vector<std::string>{"Attempting to stop ASIO"});
}

TEST(DriverControlOnVirtualDriver, ChangingTheDriverWhileRunningStopsAudioWithoutTheStoppedLine) {
    VirtualRackRig rig("driver-control");
    rig.config.set("OutputWavPath", std::string());
    ASSERT_TRUE(rig.chooseVirtualDriver());
    startAudio(rig.rack, rig.services);
    Sleep(100);
    rig.view.log.clear();
    rig.boxes.clear();
    changeDriver(rig.rack, rig.services); // the same entry, opened afresh
    // The stop made within the change adds no line of its own, unlike a press of Start / Stop.
    EXPECT_EQ(rig.view.log, std::vector<std::string>{"ASIO config changing"});
    EXPECT_FALSE(rig.rack.audioRunning.load());
    EXPECT_EQ(rig.boxes.boxes(),
              (std::vector<RecordedBox>{kStatus8x8, kInputFormat18, kOutputFormat18}));
    // The new driver object is set up but not started: its clock does not run.
    ASSERT_NE(rig.rack.asioDriver.driver(), nullptr);
    ASIOSamples position = {};
    ASIOTimeStamp stamp = {};
    // ASE_SPNotAdvancing is the ASIO answer for a sample clock that is standing still.
    EXPECT_EQ(rig.rack.asioDriver.driver()->getSamplePosition(&position, &stamp),
              ASE_SPNotAdvancing);
    startAudio(rig.rack, rig.services);
    Sleep(100);
    EXPECT_EQ(rig.rack.asioDriver.driver()->getSamplePosition(&position, &stamp), ASE_OK);
    // ASIOSamples splits a 64-bit count into two halves; 100 ms is about 4410 samples, so the low
    // half is enough.
    EXPECT_GT(position.lo, 0u);
    stopAudio(rig.rack);
}

TEST(DriverControlOnVirtualDriver, ARateChangeReportIsRefusedWithABox) {
    VirtualRackRig rig("driver-control");
    rig.config.set("OutputWavPath", std::string());
    rig.config.set("ReportSampleRate", 48000u);
    rig.config.set("ReportDelayMs", 20u);
    ASSERT_TRUE(rig.chooseVirtualDriver());
    rig.boxes.clear();
    startAudio(rig.rack, rig.services);
    Sleep(300);
    stopAudio(rig.rack);
    // The driver's thread only noted it; the box comes from this, the user-interface thread.
    EXPECT_TRUE(rig.boxes.boxes().empty());
    serviceDriverRequests(rig.rack, rig.services, 0);
    EXPECT_EQ(rig.boxes.boxes(),
              std::vector<RecordedBox>{box(
                  "ASIO: sample rate changed! Not supported in this application!", "ASIO error")});
    EXPECT_EQ(rig.rack.sampleRate, 44100.0) << "the rack keeps the rate it set up with";
}

// The control panel is the driver's own modal box; a watcher thread reads its text and
// presses OK, as a user would.
TEST(DriverControlOnVirtualDriver, ControlPanelShowsTheDriversConfiguration) {
    VirtualRackRig rig("driver-control");
    rig.config.set("InputChannels", 6u);
    rig.config.set("OutputChannels", 4u);
    ASSERT_TRUE(rig.chooseVirtualDriver());
    // Written by the watcher and read here only after join, so it needs no lock.
    std::string shown;
    std::atomic<bool> found{false};
    // Must be running before showDriverPanel, which does not return until the modal box is closed.
    std::thread watcher([&] {
        // Gives up after 500 tries 10 ms apart, about five seconds, so that join returns even if
        // no panel appears.
        for (int i = 0; i < 500 && !found; ++i) {
            HWND window = FindWindowA(nullptr, "Zarn Virtual ASIO");
            if (window != nullptr) {
                // The text has to be gathered before OK is posted, since the box and its children
                // are destroyed when it closes.
                EnumChildWindows(window, collectText, reinterpret_cast<LPARAM>(&shown));
                found = true;
                // The message a click on OK would send to the box; posting it does not make the
                // watcher wait for the box to handle it.
                PostMessageA(window, WM_COMMAND, IDOK, 0);
            }
            Sleep(10);
        }
    });
    showDriverPanel(rig.rack, rig.services);
    watcher.join();
    ASSERT_TRUE(found.load());
    EXPECT_NE(shown.find("Channels: 6 in, 4 out"), std::string::npos) << shown;
    EXPECT_NE(shown.find("VirtualAsioTests\\driver-control"), std::string::npos) << shown;
    // The three are the status box and the two format boxes from set-up; opening the panel adds
    // none.
    EXPECT_TRUE(rig.boxes.boxes().size() == 3u) << "the panel is the driver's, not the rack's";
}

std::size_t linesWith(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

// The real driver asks for a reset after every start and reports changed latencies right after
// each reset the host carried out, from a thread of its own; the loop timer's work, done here,
// resets it twice, reads the latencies again after each reset without a reset of their own, and
// ignores the third request while the driver plays on.
TEST(DriverControlOnVirtualDriver, AResetAfterEveryStartIsCarriedOutTwiceAndTheLatenciesRead) {
    VirtualRackRig rig("driver-control");
    rig.config.set("OutputWavPath", std::string());
    rig.config.set("MessagesOnStart", static_cast<DWORD>(kAsioResetRequest));
    rig.config.set("MessagesAfterReset", static_cast<DWORD>(kAsioLatenciesChanged));
    rig.config.set("LatencyStep", 64u);
    ASSERT_TRUE(rig.chooseVirtualDriver());
    rig.boxes.clear();
    startAudio(rig.rack, rig.services);
    rig.view.log.clear();
    const std::string ignoring = "ignoring repeated reset requests from the driver";
    const ULONGLONG begin = GetTickCount64();
    while (linesWith(rig.view.log, ignoring) == 0 && GetTickCount64() - begin < 20000) {
        Sleep(40); // the loop timer's period
        serviceDriverRequests(rig.rack, rig.services, GetTickCount64());
    }
    ASSERT_EQ(linesWith(rig.view.log, ignoring), 1u);
    EXPECT_EQ(linesWith(rig.view.log, "ASIO driver reset"), 2u);
    // Each reset's driver object reports its latencies moved on once; read, logged, no reset.
    EXPECT_EQ(linesWith(rig.view.log, "ASIO driver changed its latencies: input 256, output 320"),
              2u);
    EXPECT_TRUE(rig.rack.audioRunning.load());
    EXPECT_TRUE(rig.boxes.boxes().empty()) << rig.boxes.boxes()[0].text;
    const std::uint32_t switches = rig.rack.bufferSwitchCount.load();
    EXPECT_TRUE(rig.waitForBufferSwitches(switches + 20)) << "the driver plays on";
    stopAudio(rig.rack);
}

} // namespace
