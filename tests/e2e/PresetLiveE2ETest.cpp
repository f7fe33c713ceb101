// The real Zarn.exe playing ZarnGain in chain 1 while a preset and then a bank are loaded through
// the slot's file dialogs, as a musician does live: the level the virtual driver records drops
// to the preset's gain after the load, and follows the bank's program after the next one.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/virtual/WavFile.h"
#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "support/WavMeasure.h"
#include "tests/e2e/RackUnderTest.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverConfigKey = "Software\\Zarn\\E2ePresetLiveAsio";
const std::string kWorkDir = ZARN_E2E_DIR;
const std::string kWav = kWorkDir + "\\live.wav";
// The driver keeps this much of each run: a run that reached it would end its recording before
// the load, which the test then could not hear.
constexpr DWORD kRecordSeconds = 60;

// ZarnGain's Gain runs from -48 dB (0) to +12 dB (1).
float gainValue(double decibels) {
    return static_cast<float>((decibels + 48.0) / 60.0);
}

// The bytes of an effect file, big-endian as the format has them.
struct FileBytes {
    std::string bytes;
    void number(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    }
    void text(const char* s, std::size_t size) {
        std::string field(size, '\0');
        field.replace(0, std::string(s).size(), s);
        bytes += field;
    }
    void value(float f) {
        std::uint32_t v = 0;
        static_assert(sizeof v == sizeof f, "float size");
        std::memcpy(&v, &f, sizeof v);
        number(v);
    }
};

constexpr std::uint32_t fourCC(const char (&c)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// A ZarnGain preset record ("FxCk", Gain and a centred Pan).
std::string presetRecord(const char* name, double decibels) {
    FileBytes f;
    f.number(fourCC("CcnK"));
    f.number(48 + 2 * 4);
    f.number(fourCC("FxCk"));
    f.number(1);
    f.number(fourCC("ZGan"));
    f.number(1000);
    f.number(2);
    f.text(name, 28);
    f.value(gainValue(decibels));
    f.value(0.5f);
    return f.bytes;
}

// A ZarnGain bank ("FxBk") of its one program.
std::string bankOf(const char* name, double decibels) {
    const std::string record = presetRecord(name, decibels);
    FileBytes f;
    f.number(fourCC("CcnK"));
    f.number(static_cast<std::uint32_t>(148 + record.size()));
    f.number(fourCC("FxBk"));
    f.number(1);
    f.number(fourCC("ZGan"));
    f.number(1000);
    f.number(1);
    f.text("", 128);
    return f.bytes + record;
}

void writeFile(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(wideText(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
}

void chooseVirtualDriver() {
    ASSERT_TRUE(pickDriver(kDriverName));
    for (const char* title : {"ASIO Status", "ASIO format", "ASIO format"})
        acknowledge(title);
    ASSERT_TRUE(waitFor([] { return comboCount(rackControl(IDC_OUTPUT_PAIR_0)) == 2; }));
}

// Chain 1 alone on output pair 2 (channels 3 and 4). The three empty chains pass the same input
// pair through to output pair 1: heard beside chain 1, they would hide its gain (at -44 dB the
// sum of the four would drop by only 2.5 dB).
void giveChainOneAnOutputOfItsOwn() {
    SendMessageW(rackControl(IDC_OUTPUT_PAIR_0), CB_SETCURSEL, 1, 0);
    sendCommand(rackUnderTest.window, IDC_OUTPUT_PAIR_0, CBN_SELCHANGE);
}

// The rack's user-interface thread has handled everything sent before: a preset button's load
// runs there once its dialog is gone.
void waitForTheWindow() {
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(rackUnderTest.window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result),
              0);
}

// Chain 1's recorded level (channel 3) at the start of a run, before the load, and over its
// last half second, well after it.
struct RunLevels {
    double before = 0, after = 0;
};

// Chain 1's level over a stretch: the median of its 10 ms levels. A plug-in in a program of its
// own passes a block it could not answer in time through unchanged (on a busy machine, now and
// then): such a block leaves the median alone.
double typicalLevel(const zva::WavData& wav, long from, long to) {
    const long window = static_cast<long>(wav.sampleRate / 100);
    std::vector<double> levels;
    for (long at = from; at + window <= to; at += window)
        levels.push_back(wav_measure::rms(wav, 2, at, at + window));
    if (levels.empty())
        return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// One run of audio: started, `load` done once a second has played, stopped a second after, so
// the recording (complete once audio stops, and far shorter than its 60 s) holds both.
RunLevels playAndLoad(int button, const std::string& file) {
    RunLevels levels;
    deleteFileUtf8(kWav.c_str());
    sendCommand(rackUnderTest.window, IDC_CLEAR);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    EXPECT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    Sleep(1000);
    postCommand(rackUnderTest.panels[0], button);
    fillFileDialog("Load VST Preset...", file);
    waitForTheWindow();
    Sleep(1000);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    EXPECT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));

    zva::WavData wav;
    std::string error;
    EXPECT_TRUE(zva::readWav(kWav, wav, error)) << error;
    EXPECT_EQ(wav.channels, 4);
    const long half = static_cast<long>(wav.sampleRate / 2);
    if (wav.frames() < 4 * half) {
        ADD_FAILURE() << "recorded only " << wav.frames() << " frames";
        return levels;
    }
    EXPECT_LT(wav.frames(), static_cast<long>(kRecordSeconds * wav.sampleRate) - half)
        << "the recording stopped at its limit, perhaps before the load";
    // 100 ms in, past the start; the last half second, past the gain's 5 ms glide.
    const long start = half / 5;
    levels.before = typicalLevel(wav, start, start + half);
    levels.after = typicalLevel(wav, wav.frames() - half, wav.frames());
    return levels;
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

class PresetLiveE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        createDirectoryUtf8(kWorkDir.c_str(), nullptr);
        const std::string folder = kWorkDir + "\\plugins";
        createDirectoryUtf8(folder.c_str(), nullptr);
        ASSERT_TRUE(copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnGain.dll").c_str(),
                                 (folder + "\\ZarnGain.dll").c_str(), FALSE));
        setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
        registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverConfigKey, "InputChannels", 2);
        setNumber(kDriverConfigKey, "OutputChannels", 4);
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", kWav);
        setNumber(kDriverConfigKey, "MaxRecordSeconds", kRecordSeconds);
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
    }
    void TearDown() override { endRack(); }
};

TEST_F(PresetLiveE2E, APresetAndABankLoadedWhileAudioRunsAreHeardAtTheirGain) {
    const std::string preset = kWorkDir + "\\minus 44.fxp";
    const std::string bank = kWorkDir + "\\minus 20.fxb";
    writeFile(preset, presetRecord("Quiet", -44.0));
    writeFile(bank, bankOf("Softer", -20.0));
    startRack(ZARN_BIN_DIR);
    ASSERT_NE(rackUnderTest.panels[0], nullptr);
    chooseVirtualDriver();
    giveChainOneAnOutputOfItsOwn();
    loadFromMenu(0, 1);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(0, IDC_LOAD_PLUG)) == "ZarnGain"; }))
        << windowText(panelControl(0, IDC_LOAD_PLUG));

    // At unity, then at -44 dB from the preset's load on.
    const RunLevels first = playAndLoad(IDC_LOAD_FXP, preset);
    // The driver's sine peaks at 0.25: at unity, its RMS.
    ASSERT_NEAR(first.before, 0.25 / std::sqrt(2.0), 0.005) << "chain 1 not heard alone";
    EXPECT_NEAR(decibels(first.after / first.before), -44.0, 1.0)
        << "before " << first.before << ", after " << first.after;

    // At -44 dB from the start of the next run, then at the bank's -20 dB.
    const RunLevels second = playAndLoad(IDC_LOAD_FXB, bank);
    EXPECT_NEAR(decibels(second.before / first.before), -44.0, 1.0) << second.before;
    EXPECT_NEAR(decibels(second.after / first.before), -20.0, 1.0) << second.after;

    PostMessageW(rackUnderTest.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(rackUnderTest.process.hProcess, 20000), WAIT_OBJECT_0);
}

} // namespace
