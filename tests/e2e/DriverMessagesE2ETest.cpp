// The real Zarn.exe with a driver that sends its messages as real drivers do, driven from
// outside as a user would: changed latencies on every start and, with a buffer size change
// naming the rack's size and a resync, once a second, while a ten-second recording plays on
// without a gap and the log has no reset line; then a reset request after every start, which
// the rack carries out twice, says it ignores from then on, and plays through.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "drivers/virtual/WavFile.h"
#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverConfigKey = "Software\\Zarn\\E2eMessagesAsio";
const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kWav = kWorkDir + "\\messages.wav";
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
// The driver's sines on inputs 1 and 2, which every empty chain passes to outputs 1 and 2.
constexpr double kFrequencies[2] = {440.0, 880.0};

void chooseVirtualDriver() {
    ASSERT_TRUE(pickDriver(kDriverName));
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"})
        acknowledge(title);
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_0)) == 1; }));
}

std::size_t linesWith(const std::string& part) {
    const auto lines = logLines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

// Bytes of the recording so far (the driver's writer keeps the file readable while it runs).
long long wavBytes() {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(wideText(kWav).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The first frame at which a channel, from its first sound to its last (the driver's first
// blocks come before the rack has started), stops being one continuous sine of its frequency:
// a block lost, repeated or silenced breaks x[n+1] + x[n-1] = 2 cos(w) x[n]. -1 when there is
// none.
long firstBreak(const zva::WavData& wav, int channel) {
    long first = 0, last = wav.frames() - 1;
    while (first < last && wav.at(first, channel) == 0.0f)
        ++first;
    while (last > first && wav.at(last, channel) == 0.0f)
        --last;
    const double twoCos = 2.0 * std::cos(2.0 * kPi * kFrequencies[channel] / kRate);
    for (long n = first + 1; n < last; ++n) {
        const double residual = static_cast<double>(wav.at(n + 1, channel)) +
                                static_cast<double>(wav.at(n - 1, channel)) -
                                twoCos * static_cast<double>(wav.at(n, channel));
        if (std::fabs(residual) > 1e-4)
            return n;
    }
    return -1;
}

// Stops audio, then reads the recording and checks it holds at least `seconds` of both sines
// without a break.
void expectUnbrokenRecording(double seconds) {
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }, 20000));
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(kWav, wav, error)) << error;
    ASSERT_EQ(wav.channels, 2);
    EXPECT_GE(wav.frames(), static_cast<long>(seconds * kRate));
    float peak = 0.0f;
    for (long n = 0; n < wav.frames(); ++n)
        peak = std::max(peak, std::fabs(wav.at(n, 0)));
    EXPECT_GT(peak, 0.1f) << "the rack played";
    EXPECT_EQ(firstBreak(wav, 0), -1);
    EXPECT_EQ(firstBreak(wav, 1), -1);
}

class DriverMessagesE2E : public SharedRackSuite {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        const std::string folder = kWorkDir + "\\plugins";
        createDirectoryUtf8(folder.c_str(), nullptr);
        copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnGain.dll").c_str(),
                     (folder + "\\ZarnGain.dll").c_str(), FALSE);
        setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
        registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverConfigKey, "InputChannels", 2);
        setNumber(kDriverConfigKey, "OutputChannels", 2);
        // Four chains on the first pair: their sum stays well inside full scale.
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "SineLevel", "0.05");
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kWav);
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
        startRack(ZARN_BIN_DIR);
    }
};

// As the ASIO driver for Wine does: latencies changed when its ports connect at start, and
// here every second as well, with a buffer size change that names the rack's own size and a
// resync; each latencies message moves the output latency on, so every one is read.
TEST_F(DriverMessagesE2E, LatenciesChangedOnEveryStartAndOnceASecondNeverInterruptTheAudio) {
    setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "MessagesOnStart", "6");
    setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "MessagesEverySecond", "6, 4, 5");
    setNumber(kDriverConfigKey, "LatencyStep", 16);
    deleteFileUtf8(kWav.c_str());
    chooseVirtualDriver();
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    // Ten seconds of both channels in float 32, plus the header.
    const long long tenSeconds = 10LL * 44100 * 2 * 4 + 44;
    ASSERT_TRUE(waitFor([&] { return wavBytes() >= tenSeconds; }, 90000)) << wavBytes();
    EXPECT_GE(linesWith("ASIO driver changed its latencies: input 256, output "), 10u)
        << "the latencies were read again at each message";
    EXPECT_EQ(linesWith("ASIO driver changed its buffer size: it offers 256 to 4096 frames "
                        "(preferred 512); the rack goes on at 256"),
              1u);
    EXPECT_EQ(linesWith("ASIO driver asked for a resync"), 1u);
    EXPECT_EQ(linesWith("reset"), 0u) << "no reset, no line that says one";
    EXPECT_EQ(linesWith("ASIO Started"), 1u);
    expectUnbrokenRecording(10.0);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
}

// A driver that asks for a reset after every start: two resets, one line that the rest are
// ignored, and the rack plays on from the last one.
TEST_F(DriverMessagesE2E, AResetRequestAfterEveryStartResetsTwiceAndThenPlaysOn) {
    setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "MessagesOnStart", "3");
    setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "MessagesEverySecond", "");
    setNumber(kDriverConfigKey, "LatencyStep", 0);
    deleteFileUtf8(kWav.c_str());
    // Chosen again: a new driver object reads the new settings.
    postCommand(rackUnderTest.window, IDC_DRIVER_LIST, CBN_SELCHANGE);
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"})
        acknowledge(title);
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(
        waitFor([] { return logHas("ignoring repeated reset requests from the driver"); }, 30000));
    const long long twoSeconds = 2LL * 44100 * 2 * 4 + 44;
    ASSERT_TRUE(waitFor([&] { return wavBytes() >= twoSeconds; }, 60000)) << wavBytes();
    EXPECT_EQ(linesWith("ASIO driver reset"), 2u);
    EXPECT_EQ(linesWith("ignoring repeated reset requests from the driver"), 1u);
    EXPECT_EQ(linesWith("ASIO Started"), 3u) << "the user's start and one after each reset";
    // The recording starts again at each start of the driver: what is left is the last one.
    expectUnbrokenRecording(2.0);
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));

    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
}

} // namespace
