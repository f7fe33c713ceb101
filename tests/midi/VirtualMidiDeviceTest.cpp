// The program's MIDI input (midi/win32) through Wine's real winmm and the project's virtual
// MIDI device: the ports winmm lists and their names, open with a callback function, data from
// the device's own thread only while started, MIM_MOREDATA under MIDI_IO_STATUS, ports that
// refuse or are in use, the ports of the driver it replaced passed through behind its own,
// and the device's registration in the prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "midi/win32/Win32MidiInput.h"
#include "platform/MidiInput.h"
#include "support/Utf8Calls.h"
#include "support/VirtualMidiDevice.h"

namespace {

const std::string kSettingsKey = "Software\\Zarn\\MidiDeviceTest";
const std::string kPipeName = "ZarnMidiDeviceTest";
const char* const kLongName = "A port name far longer than the record holds";

struct Callback {
    MidiInHandle port;
    unsigned message;
    std::uintptr_t instance, param1, param2;
    DWORD thread;
};

std::mutex callbacksLock;
std::condition_variable callbacksChanged;
std::vector<Callback> callbacks;

// Any thread winmm calls back on.
void record(MidiInHandle port, unsigned message, std::uintptr_t instance, std::uintptr_t param1,
            std::uintptr_t param2) {
    std::lock_guard<std::mutex> hold(callbacksLock);
    callbacks.push_back({port, message, instance, param1, param2, GetCurrentThreadId()});
    callbacksChanged.notify_all();
}

bool isData(const Callback& c) {
    return c.message == kMimData || c.message == kMimMoreData;
}

// The data callbacks received so far, once there are at least `count` (or after 5 s).
std::vector<Callback> dataCallbacks(std::size_t count) {
    std::unique_lock<std::mutex> hold(callbacksLock);
    std::vector<Callback> data;
    callbacksChanged.wait_for(hold, std::chrono::seconds(5), [&] {
        data.clear();
        for (const Callback& c : callbacks)
            if (isData(c))
                data.push_back(c);
        return data.size() >= count;
    });
    return data;
}

std::vector<unsigned> messagesOf(const std::vector<Callback>& list) {
    std::vector<unsigned> messages;
    for (const Callback& c : list)
        messages.push_back(c.message);
    return messages;
}

void clearCallbacks() {
    std::lock_guard<std::mutex> hold(callbacksLock);
    callbacks.clear();
}

std::vector<Callback> callbacksNow() {
    std::lock_guard<std::mutex> hold(callbacksLock);
    return callbacks;
}

const char* const kWineDrivers = "Software\\Wine\\Drivers";
const char* const kDeviceKey = "Software\\Zarn\\VirtualMidi"; // where registering keeps a list

// A text value under HKEY_CURRENT_USER, "<none>" when there is none.
std::string userText(const char* key, const char* name) {
    char text[256] = {};
    DWORD bytes = sizeof text - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return "<none>";
    return text;
}

void setUserText(const char* key, const char* name, const std::string& text) {
    HKEY k = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (text == "<none>")
        RegDeleteValueA(k, name);
    else
        setRegistryTextUtf8(k, name, text);
    RegCloseKey(k);
}

std::string audioDrivers() {
    return userText(kWineDrivers, "Audio");
}
void setAudioDrivers(const std::string& list) {
    setUserText(kWineDrivers, "Audio", list);
}

// The prefix's driver list and the one a registered device keeps, as they were.
struct SavedDriverLists {
    std::string audio = audioDrivers();
    std::string replaced = userText(kDeviceKey, "ReplacedAudio");
    void restore() const {
        setAudioDrivers(audio);
        setUserText(kDeviceKey, "ReplacedAudio", replaced);
    }
};

HRESULT callDriver(const char* entry) {
    HMODULE dll = loadLibraryUtf8((std::string(ZARN_BIN_DIR) + "\\winezarnmidi.drv").c_str());
    if (!dll)
        return E_FAIL;
    using Entry = HRESULT(WINAPI*)();
    auto call = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, entry)));
    const HRESULT result = call ? call() : E_FAIL;
    FreeLibrary(dll);
    return result;
}

// Registers the device before anything in this process asks winmm for MIDI ports (winmm
// takes its driver once, at the first question), and puts the prefix back afterwards.
class DeviceInPrefix : public ::testing::Environment {
  public:
    void SetUp() override {
        original_ = SavedDriverLists();
        virtual_midi::useSettingsKey(kSettingsKey);
        virtual_midi::setValue(kSettingsKey, "PortCount", "4");
        virtual_midi::setValue(kSettingsKey, "Port1Name", "Keys");
        virtual_midi::setValue(kSettingsKey, "Port2Fail", "open");
        virtual_midi::setValue(kSettingsKey, "Port3Fail", "start");
        virtual_midi::setValue(kSettingsKey, "Port4Name", kLongName);
        virtual_midi::setValue(kSettingsKey, "PipeName", kPipeName);
        // The list the device replaces: a driver that is not there, then the stand-in for
        // Wine's own (winezarnbehind.drv beside this program).
        setAudioDrivers("zarnmissing,zarnbehind");
        ASSERT_TRUE(virtual_midi::registerDevice(ZARN_BIN_DIR));
    }
    void TearDown() override {
        callDriver("DllUnregisterServer");
        original_.restore();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey.c_str());
    }

  private:
    SavedDriverLists original_;
};

// GoogleTest owns a registered environment and deletes it after the last test.
const auto* const deviceInPrefix = ::testing::AddGlobalTestEnvironment(new DeviceInPrefix);

class VirtualMidiDevice : public ::testing::Test {
  protected:
    void SetUp() override { clearCallbacks(); }
    MidiInput& midi = win32MidiInput();
};

TEST_F(VirtualMidiDevice, WinmmListsEveryPortByItsNameAndThenThePortsBehind) {
    ASSERT_EQ(midi.deviceCount(), 5u);
    const std::string expected[] = {"Keys", "Zarn Virtual MIDI 2", "Zarn Virtual MIDI 3",
                                    std::string(kLongName).substr(0, 31), "Behind In"};
    for (unsigned device = 0; device < 5; ++device) {
        char name[32];
        ASSERT_TRUE(midi.productName(device, name));
        EXPECT_EQ(std::string(name), expected[device]);
    }
}

TEST_F(VirtualMidiDevice, PipedLinesReachTheCallbackFromThePortThreadOnlyWhileStarted) {
    MidiInHandle port = midi.open(0, record, 7);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(midi.start(port));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "90 3C 64\n+80 80 3C 00\nB0 07 40\nC0 05\n"));
    const std::vector<Callback> data = dataCallbacks(4);
    ASSERT_EQ(data.size(), 4u);
    const std::uintptr_t expected[] = {0x643C90, 0x003C80, 0x4007B0, 0x05C0};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data[i].param1, expected[i]);
        EXPECT_EQ(data[i].port, port);
        EXPECT_EQ(data[i].instance, 7u);
        EXPECT_EQ(data[i].thread, data[0].thread);
    }
    EXPECT_NE(data[0].thread, GetCurrentThreadId());
    // Opened with MIDI_IO_STATUS, the client hears that a message has others right behind it.
    EXPECT_EQ(messagesOf(data),
              (std::vector<unsigned>{kMimData, kMimMoreData, kMimMoreData, kMimData}));
    // Time stamps count milliseconds from the start, and show the wait.
    EXPECT_GE(data[1].param2 - data[0].param2, 70u);
    EXPECT_LT(data[3].param2, 5000u);

    midi.stop(port);
    clearCallbacks();
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "90 40 64\n"));
    Sleep(300);
    EXPECT_TRUE(dataCallbacks(0).empty()) << "a stopped port delivered data";
    ASSERT_TRUE(midi.start(port));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "90 41 64\n"));
    const std::vector<Callback> after = dataCallbacks(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].param1, 0x644190u);
    EXPECT_EQ(after[0].message, kMimData);

    midi.stop(port);
    midi.close(port);
    const std::vector<Callback> all = callbacksNow();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().message, kMimClose);
}

TEST_F(VirtualMidiDevice, ARefusedLineIsReportedAndTheNextOneStillPlaysThoughUnterminated) {
    MidiInHandle port = midi.open(0, record, 0);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(midi.start(port));
    ASSERT_TRUE(virtual_midi::send(kPipeName, 1, "# two notes\n+10 90 3C\n90 3D 64"));
    const std::vector<Callback> data = dataCallbacks(1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].param1, 0x643D90u);
    EXPECT_EQ(virtual_midi::value(kSettingsKey, "Port1LastError"),
              "line 2 (+10 90 3C): status 90 takes 2 data bytes, not 1");
    midi.stop(port);
    midi.close(port);
}

TEST_F(VirtualMidiDevice, PortsThatRefuseOrAreInUseDoNotOpenAndTheOthersStillDo) {
    EXPECT_EQ(midi.open(1, record, 0), nullptr); // told to refuse opening

    MidiInHandle refusesStart = midi.open(2, record, 0);
    ASSERT_NE(refusesStart, nullptr);
    EXPECT_FALSE(midi.start(refusesStart));
    midi.close(refusesStart);

    MidiInHandle first = midi.open(0, record, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(midi.open(0, record, 0), nullptr); // already open here
    midi.close(first);

    // Another program holding the port's pipe has the port in use.
    HANDLE held = CreateNamedPipeA(("\\\\.\\pipe\\" + kPipeName + "-1").c_str(),
                                   PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(midi.open(0, record, 0), nullptr);
    MidiInHandle other = midi.open(3, record, 0);
    EXPECT_NE(other, nullptr);
    midi.close(other);
    CloseHandle(held);
    MidiInHandle again = midi.open(0, record, 0);
    EXPECT_NE(again, nullptr);
    midi.close(again);
}

TEST_F(VirtualMidiDevice, ThePortsOfTheDriverBehindPassThrough) {
    MidiInHandle port = midi.open(4, record, 9);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(midi.start(port)); // the stand-in sends one note when started
    const std::vector<Callback> data = dataCallbacks(1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].param1, 0x7F3C99u);
    EXPECT_EQ(data[0].port, port);
    EXPECT_EQ(data[0].instance, 9u);
    midi.stop(port);
    midi.close(port);

    ASSERT_EQ(midiOutGetNumDevs(), 1u);
    MIDIOUTCAPSA caps = {};
    ASSERT_EQ(midiOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Behind Out");
}

TEST_F(VirtualMidiDevice, RegisteringKeepsTheReplacedDriverListAndRemovalPutsItBack) {
    const SavedDriverLists before;
    for (const char* list : {"<none>", "pulse,alsa"}) {
        SCOPED_TRACE(list);
        setAudioDrivers(list);
        ASSERT_EQ(callDriver("DllRegisterServer"), S_OK);
        EXPECT_EQ(audioDrivers(), "zarnmidi");
        ASSERT_EQ(callDriver("DllRegisterServer"), S_OK); // twice keeps the first list
        EXPECT_EQ(audioDrivers(), "zarnmidi");
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        EXPECT_NE(fileAttributesUtf8((std::string(system) + "\\winezarnmidi.drv").c_str()),
                  INVALID_FILE_ATTRIBUTES);
        ASSERT_EQ(callDriver("DllUnregisterServer"), S_OK);
        EXPECT_EQ(audioDrivers(), list);
    }
    before.restore();
}

} // namespace
