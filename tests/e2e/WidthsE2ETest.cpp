// The real program with a plug-in of the other width, as a user with both archives unpacked
// has it: Zarn64.exe with a 32-bit ZarnGain, or Zarn.exe with a 64-bit one, run from a folder
// that holds both plug-in host programs. run-across-widths starts it in its 64-bit prefix (it
// needs the other tree's host program), naming the folders in the environment:
//   ZARN_E2E_RACK_DIR    the program, both host programs and the virtual driver of its width
//   ZARN_E2E_OTHER_DIR   the demo plug-ins of the other width
//   ZARN_E2E_WORK_DIR    a work folder of its own
//   ZARN_E2E_PRESET      a ZarnGain preset saved by the program of the plug-in's own width, and
//   ZARN_E2E_BANK        a bank; both are loaded, and saved again into the work folder as
//                        again.fxp and again.fxb, which run-across-widths compares byte for byte
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/resource.h"
#include "support/Utf8Calls.h"
#include "support/WavMeasure.h"
#include "tests/e2e/RackUnderTest.h"
#include "tests/e2e/WindowDriving.h"

namespace {

using namespace e2e;

const char* const kDriverName = "Zarn Virtual ASIO";
const char* const kDriverConfigKey = "Software\\Zarn\\E2eWidthsVirtualAsio";
constexpr bool kProgramIs64 = sizeof(void*) == 8;

// The folders come from the script as wide text, so a clone in a folder named outside the
// ANSI code page is read right.
std::string fromEnvironment(const char* name) {
    const std::wstring wideName(name, name + std::strlen(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    return value ? utf8Text(value) : "";
}

class WidthsE2E : public SharedRackSuite {
  protected:
    static std::string work() { return fromEnvironment("ZARN_E2E_WORK_DIR"); }
    static void SetUpTestSuite() {
        const std::string rack = fromEnvironment("ZARN_E2E_RACK_DIR");
        const std::string other = fromEnvironment("ZARN_E2E_OTHER_DIR");
        ASSERT_FALSE(rack.empty() || other.empty() || work().empty());
        createDirectoryUtf8(work(), nullptr);
        deleteFileUtf8(work() + "\\output.wav");
        const std::string folder = work() + "\\plugins";
        createDirectoryUtf8(folder, nullptr);
        ASSERT_TRUE(copyFileUtf8(other + "\\ZarnGain.dll", folder + "\\ZarnGain.dll", FALSE));
        setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);
        registerServer(rack + "\\ZarnVirtualAsio.dll");
        setNumber(kDriverConfigKey, "InputChannels", 8);
        setNumber(kDriverConfigKey, "OutputChannels", 2);
        // Long buffers: a block the host program answers late on a busy machine is passed
        // through, which would spoil the gain measured below.
        setNumber(kDriverConfigKey, "MinBufferSize", 2048);
        setNumber(kDriverConfigKey, "PreferredBufferSize", 2048);
        setText(HKEY_LOCAL_MACHINE, kDriverConfigKey, "OutputWavPath", work() + "\\output.wav");
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", kDriverConfigKey);
        startRack(rack);
    }
};

// Loaded from the menu it runs in the host program of its width and says so in the log; given
// a preset, it plays the driver's 440 Hz input through the chain into the recording at the
// preset's gain; the preset and a bank are saved again.
TEST_F(WidthsE2E, APluginOfTheOtherWidthLoadsPlaysAndSavesItsPresetAndBank) {
    ASSERT_TRUE(pickDriver(kDriverName));
    dismissBox("ASIO Status", "ASIO status: buffersize=2048; inputs=8; outputs=2; stereo "
                              "channels=4; sample rate=44100.000000.");
    dismissBox("ASIO format", "ASIO format (input 1 L): 18");
    dismissBox("ASIO format", "ASIO format (output 1 L): 18");
    loadFromMenu(0, 1);
    ASSERT_TRUE(waitFor([] { return windowText(panelControl(0, IDC_LOAD_PLUG)) == "ZarnGain"; }))
        << windowText(panelControl(0, IDC_LOAD_PLUG));
    const std::string line = kProgramIs64 ? "Slot 1: ZarnGain runs in ZarnPluginHost.exe (32-bit)"
                                          : "Slot 1: ZarnGain runs in ZarnPluginHost64.exe "
                                            "(64-bit)";
    EXPECT_TRUE(waitFor([&] { return logHas(line); })) << line;

    // The other chains' inputs muted: only ZarnGain's chain reaches the output.
    for (int id : {IDC_MUTE_1, IDC_MUTE_2, IDC_MUTE_3}) {
        SendMessageW(rackControl(id), BM_CLICK, 0, 0);
        EXPECT_TRUE(isPressed(rackControl(id)));
    }
    postCommand(rackUnderTest.panels[0], IDC_LOAD_FXP);
    fillFileDialog("Load VST Preset...", fromEnvironment("ZARN_E2E_PRESET"));
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Started"); }));
    Sleep(2500);
    postCommand(rackUnderTest.window, IDC_START_STOP);
    ASSERT_TRUE(waitFor([] { return logHas("ASIO Stopped"); }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));
    for (const std::string& l : logLines())
        EXPECT_EQ(l.find("switched off"), std::string::npos) << l;

    postCommand(rackUnderTest.panels[0], IDC_SAVE_FXP);
    fillFileDialog("Save VST Preset...", work() + "\\again.fxp");
    postCommand(rackUnderTest.panels[0], IDC_LOAD_FXB);
    fillFileDialog("Load VST Preset...", fromEnvironment("ZARN_E2E_BANK"));
    postCommand(rackUnderTest.panels[0], IDC_SAVE_FXB);
    fillFileDialog("Save VST Preset...", work() + "\\again.fxb");
    EXPECT_TRUE(waitFor(
        [] { return fileAttributesUtf8(work() + "\\again.fxb") != INVALID_FILE_ATTRIBUTES; }));
    EXPECT_EQ(anyOtherDialog(rackUnderTest.window), nullptr)
        << describe(anyOtherDialog(rackUnderTest.window));

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(work() + "\\output.wav", wav, error)) << error;
    ASSERT_GT(wav.frames(), 88200);
    // The driver's 440 Hz on the chain's left input (a sine of amplitude 0.25), from a quarter
    // second in, at the preset's gain: program 0's Gain at 0.0625 of its range, -44.25 dB. A
    // block the plug-in did not process would pass the input through at full level.
    const long from = 11025, to = wav.frames() - 2048;
    EXPECT_NEAR(wav_measure::frequency(wav, 0, from, to), 440.0, 2.0);
    EXPECT_NEAR(wav_measure::rms(wav, 0, from, to), 0.25 / std::sqrt(2.0) * 0.00613, 0.0001);
}

} // namespace
