// Loading and unloading plug-ins into a slot: the failure rows with their messages and the
// state they leave, the exact opening and closing handshakes, channel counts, the program-name
// cache, display names, the idle timer, and a processor fault inside effOpen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/EditorTimerList.h"
#include "host/VstPlug.h"
#include "platform/FaultGuard.h"
#include "platform/ProgramFile.h"
#include "platform/ReplaceFile.h"
#include "support/LibraryImages.h"
#include "support/PlatformFaultGuard.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

// Loads fixture libraries into a VstPlug and checks two sides of each step: what the slot holds
// afterwards, and what the plug-in was sent. The fixture is steered through the fields of its
// control record, set before the call under test, and writes its calls to a log that the tests
// compare with lists of Expected. Message boxes and timers go to the recording services in
// TestServices. A test interested only in later calls clears the log first with resetLog. The
// fault tests put the platform's guard into the service set before they construct a slot.
struct Expected {
    int opcode;
    int index;
    long long value;
    float opt;
};

// Only a dispatcher record can match, so an entry or process call in the log fails even where its
// numbers agree. The floats are compared exactly, which works because the values expected here, 0
// and 44100, have exact float forms.
bool operator==(const Expected& e, const RecorderCall& c) {
    return c.kind == kRecordDispatcher && e.opcode == c.opcode && e.index == c.index &&
           e.value == c.value && e.opt == c.opt;
}

// Puts the whole log on one line for a failure message. A dispatcher call shows as opcode, index,
// value and opt, so an effOpen reads (0,0,0,0.000000); of another call only the kind is shown.
std::string describe(const std::vector<RecorderCall>& calls) {
    std::string text;
    for (const RecorderCall& c : calls) {
        if (c.kind != kRecordDispatcher) {
            text += "[kind " + std::to_string(c.kind) + "] ";
            continue;
        }
        text += "(" + std::to_string(c.opcode) + "," + std::to_string(c.index) + "," +
                std::to_string(c.value) + "," + std::to_string(c.opt) + ") ";
    }
    return text;
}

// The size is asserted first because the loop indexes both lists by the same i. A failed assertion
// leaves only this helper, so the calling test goes on to its remaining checks.
void expectCalls(const std::vector<Expected>& expected, const std::vector<RecorderCall>& calls) {
    ASSERT_EQ(expected.size(), calls.size()) << describe(calls);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i] == calls[i]) << "call " << i << ": " << describe(calls);
}

// The handshake of a load while audio is stopped: open, rate and size at open, identify, the
// program names, the opening prepare; switched on only by an 'NvEf' answer and then off again
// for the prepare, so that no state is ever sent twice and the plug-in ends off.
std::vector<Expected> loadHandshake(int programs, bool nvef) {
    // The rate at open travels in opt alone, with a value of 0, while the opening prepare further
    // down sends 44100 in both. That difference tells the two calls apart in a log and lets a
    // fault be aimed at the second one.
    std::vector<Expected> e = {{effOpen, 0, 0, 0.0f},
                               {effSetSampleRate, 0, 0, 44100.0f},
                               {effSetBlockSize, 0, 1024, 0.0f},
                               {effIdentify, 0, 0, 0.0f}};
    // Program 0 is selected before the plug-in is switched on, and both come before the first name
    // is read, so the names of such a plug-in are read while it is on.
    if (nvef) {
        e.push_back({effSetProgram, 0, 0, 0.0f});
        e.push_back({effMainsChanged, 0, 1, 0.0f});
    }
    // A name is read by selecting its program first and then asking, so four programs cost eight
    // calls.
    for (int i = 0; i < programs; ++i) {
        e.push_back({effSetProgram, i, i, 0.0f});
        e.push_back({effGetProgramName, i, i, 0.0f});
    }
    // The name loop leaves the last program selected; this call goes back to the first. It is sent
    // even when the plug-in has no programs.
    e.push_back({effSetProgram, 0, 0, 0.0f});
    if (nvef)
        e.push_back({effMainsChanged, 0, 0, 0.0f});
    e.push_back({effSetSampleRate, 0, 44100, 44100.0f});
    e.push_back({effSetBlockSize, 0, 1024, 0.0f});
    // With four programs the list holds 4 + 8 + 1 + 2 = 15 calls, and 18 with the three extra ones
    // of an 'NvEf' plug-in.
    return e;
}

// The log without the entry marker (kept separately where the order matters).
std::vector<RecorderCall> dispatcherCalls(const RecorderLibrary& recorder) {
    return recorder.callsOf(kRecordDispatcher);
}

// GoogleTest builds a new fixture object for each test, so the boxes and timers start fresh. As a
// member, testServices also outlives the slots a test body declares, which still stop their timers
// on destruction.
class LoadingTest : public ::testing::Test {
  protected:
    TestServices testServices;
};

TEST_F(LoadingTest, LoadHandshakeIsExactWithAndWithoutNvEf) {
    for (bool nvef : {false, true}) {
        SCOPED_TRACE(nvef ? "recorder_nvef" : "recorder");
        RecorderLibrary recorder(nvef ? "recorder_nvef" : "recorder");
        ASSERT_TRUE(recorder.valid());
        VstPlug plug{testServices.set};
        EXPECT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        expectCalls(loadHandshake(4, nvef), dispatcherCalls(recorder));
        EXPECT_TRUE(testServices.boxes.boxes().empty());

        // The same record is held twice, in effect for running and in closingEffect for the close.
        // Its resvd1 carries the slot's address, the way from an effect back to its slot.
        EXPECT_EQ(recorder.control().effect, plug.effect.load());
        EXPECT_EQ(plug.effect.load(), plug.closingEffect);
        EXPECT_EQ(reinterpret_cast<VstIntPtr>(&plug), plug.effect.load()->resvd1);
        EXPECT_TRUE(plug.handOver.isReady());
        EXPECT_TRUE(plug.pluginWasLoaded);
        EXPECT_TRUE(plug.canReplace);
        EXPECT_FALSE(plug.usesChunks);
        EXPECT_EQ(fourCharacters('Z', 'R', 'e', 'c'), plug.pluginId);
        EXPECT_EQ(1024, plug.currentBlockSize);
        EXPECT_EQ(44100.0, plug.timeInfo.sampleRate);
        // The plug-in must end switched off, also the 'NvEf' one that was switched on in the
        // middle of the load.
        EXPECT_EQ(0, recorder.control().mainsOn);
        EXPECT_STREQ(recorder.path().c_str(), plug.pluginPath);
        // views() is the table of channel pointers and buffer(i) the memory behind it. The two
        // must agree channel by channel, or the plug-in would be handed pointers to memory other
        // than the slot's own.
        ASSERT_EQ(static_cast<std::size_t>(plug.channelCount), plug.inputScratch.channels());
        for (int i = 0; i < plug.channelCount; ++i) {
            ASSERT_NE(nullptr, plug.inputScratch.buffer(i));
            EXPECT_EQ(plug.inputScratch.buffer(i), plug.inputScratch.views()[i]);
            EXPECT_EQ(plug.outputScratch.buffer(i), plug.outputScratch.views()[i]);
        }
    }
}

TEST_F(LoadingTest, ReloadFromTheSlotsOwnPath) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    // The argument is the slot's own path buffer, which the load itself also fills. The path has
    // to survive the closing of the old plug-in and the copy onto itself.
    EXPECT_EQ(1, plug.loadPlugin(plug.pluginPath));
    EXPECT_EQ(recorder.path(), plug.pluginPath);
    // Two opens and one close leave a count of 1; a 2 would mean the first plug-in was never
    // closed.
    EXPECT_EQ(1, recorder.control().openCount);
}

TEST_F(LoadingTest, UnloadClosesThePluginAndReleasesEverything) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();

    EXPECT_TRUE(plug.unloadPlugin());
    expectCalls({{effClose, 0, 0, 0.0f}}, recorder.calls());
    EXPECT_EQ(0, recorder.control().openCount);
    EXPECT_EQ(nullptr, plug.effect.load());
    EXPECT_FALSE(plug.library());
    EXPECT_TRUE(plug.programNames.empty());
    EXPECT_EQ(0, plug.programCount);
    EXPECT_EQ(0u, plug.inputScratch.channels());
    EXPECT_EQ(0u, plug.outputScratch.channels());
    EXPECT_TRUE(plug.handOver.isReady());
    EXPECT_EQ(0, plug.getNumPrograms());

    // A second unload of the empty slot does nothing more.
    recorder.resetLog();
    EXPECT_TRUE(plug.unloadPlugin());
    EXPECT_EQ(0, recorder.control().callCount);
    EXPECT_TRUE(plug.handOver.isReady());
}

TEST_F(LoadingTest, LoadIntoALoadedSlotClosesTheOldPluginBeforeOpeningTheNew) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();

    plug.loadPlugin(recorder.path().c_str());
    const std::vector<RecorderCall> calls = recorder.calls();
    // Asserted because the next lines read the first two records and build a range from begin() +
    // 2, which would be invalid on a shorter log.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE((Expected{effClose, 0, 0, 0.0f} == calls[0])) << describe(calls);
    // The marker of the entry function comes directly after effClose: the old plug-in is closed
    // before any code of the new one runs, even when both come from the same library.
    EXPECT_EQ(kRecordEntry, calls[1].kind);
    expectCalls(loadHandshake(4, false), std::vector<RecorderCall>(calls.begin() + 2, calls.end()));
    EXPECT_EQ(1, recorder.control().openCount);
}

// The bracketed part is the reason the library service gives for a failed load; the path follows
// on a line of its own.
RecordedBox notFound(const std::string& path) {
    return {"Cannot load the plug-in library (the file was not found):\n" + path, "Orrisk Error",
            kBoxSystemModal};
}

TEST_F(LoadingTest, EachRefusedLibraryShowsItsMessageAndLeavesTheSlotEmpty) {
    const RecordedBox badEntry{"Not a valid VST plug-in (bad entry point)", "Orrisk Error",
                               kBoxSystemModal};
    const RecordedBox invalid{"Not a valid VST plug-in (invalid effect)", "Orrisk Error",
                              kBoxSystemModal};
    const RecordedBox badMagic{"Error", "Not a valid VST plug-in (bad magic)", kBoxSystemModal};
    const struct {
        const char* fixture;
        std::vector<RecordedBox> boxes;
    } rows[] = {
        {"does_not_exist", {notFound(pluginPath("does_not_exist"))}},
        {"no_entry", {badEntry}},
        {"null_effect", {invalid}},
        {"null_dispatcher", {invalid}},
        {"bad_magic", {badMagic}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        testServices.boxes.clear();
        VstPlug plug{testServices.set};
        EXPECT_EQ(0, plug.loadPlugin(pluginPath(row.fixture).c_str()));
        EXPECT_EQ(row.boxes, testServices.boxes.boxes());
        EXPECT_EQ(nullptr, plug.effect.load());
        EXPECT_FALSE(plug.library());
        EXPECT_TRUE(plug.handOver.isReady());
        EXPECT_FALSE(plug.pluginWasLoaded);
        EXPECT_EQ(0, plug.getNumPrograms());
        EXPECT_STREQ("", plug.displayName);
    }
}

// A file that the system will not load as a library says why, and the plug-in the slot held
// is gone as the message says (the slot is empty, not showing the old name).
TEST_F(LoadingTest, FileThatIsNotALibrarySaysWhyAndLeavesTheSlotEmpty) {
    const std::string path = pluginPath("not_a_library_test_file");
    {
        std::FILE* file = openFile(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::fputs("MZ this is a text file, not a library\n", file);
        std::fclose(file);
    }
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    EXPECT_EQ(0, plug.loadPlugin(path.c_str()));
    removeFile(path.c_str());
    ASSERT_EQ(1u, testServices.boxes.boxes().size());
    const RecordedBox box = testServices.boxes.boxes()[0];
#if defined(_WIN32)
    const std::string width = kProgramIs64Bit ? "64" : "32";
    EXPECT_EQ("Cannot load the plug-in library (not a " + width + "-bit Windows library):\n" + path,
              box.text);
#else
    EXPECT_EQ(0u, box.text.find("Cannot load the plug-in library (")) << box.text;
    EXPECT_NE(std::string::npos, box.text.find("):\n" + path)) << box.text;
#endif
    EXPECT_EQ("Orrisk Error", box.title);
    EXPECT_EQ(kBoxSystemModal, box.flags);
    EXPECT_EQ(0, recorder.control().openCount);
    EXPECT_EQ(nullptr, plug.effect.load());
    EXPECT_STREQ("", plug.displayName);
    EXPECT_EQ(0, plug.getNumPrograms());
}

TEST_F(LoadingTest, FailedLoadEmptiesTheSlotAndItsDisplayName) {
    RecorderLibrary recorder("eight_programs");
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    char loadedName[kPathBytes];
    deriveDisplayName(recorder.path().c_str(), loadedName);
    EXPECT_STREQ(loadedName, plug.displayName);
    EXPECT_NE('\0', plug.displayName[0]);

    EXPECT_EQ(0, plug.loadPlugin(pluginPath("bad_magic").c_str()));
    EXPECT_EQ(0, recorder.control().openCount); // the old plug-in was closed
    EXPECT_EQ(nullptr, plug.effect.load());
    EXPECT_EQ(0, plug.getNumPrograms());
    char name[kProgramNameBytes] = "x";
    plug.getProgramName(0, name);
    EXPECT_STREQ("", name);
    // The button shows what the slot holds: nothing.
    EXPECT_STREQ("", plug.displayName);
}

TEST_F(LoadingTest, EachEntryNameAloneLoadsLikeMain) {
    for (const char* fixture : {"recorder", "only_main", "only_vstpluginmain"}) {
        SCOPED_TRACE(fixture);
        RecorderLibrary recorder(fixture);
        ASSERT_TRUE(recorder.valid());
        VstPlug plug{testServices.set};
        EXPECT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        EXPECT_EQ(recorder.control().effect, plug.effect.load());
        // One load enters the library exactly once, whichever of the entry names it was found by.
        EXPECT_EQ(1, recorder.control().entryCalls);
        EXPECT_TRUE(testServices.boxes.boxes().empty());
    }
}

// The count is the maximum of inputs, outputs and 2: six inputs and two outputs give 6, and a
// plug-in without any channels still gets 2, enough for the two channels of a stereo block.
TEST_F(LoadingTest, ChannelCountIsTheLargestSideButAtLeastTwo) {
    const struct {
        const char* fixture;
        int inputs, outputs, channels;
    } rows[] = {{"six_in_two_out", 6, 2, 6},
                {"no_io", 0, 0, 2},
                {"four_in", 4, 2, 4},
                {"recorder", 2, 2, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        VstPlug plug{testServices.set};
        ASSERT_EQ(1, plug.loadPlugin(pluginPath(row.fixture).c_str()));
        EXPECT_EQ(row.inputs, plug.pluginInputs);
        EXPECT_EQ(row.outputs, plug.pluginOutputs);
        EXPECT_EQ(row.channels, plug.channelCount);
        // Both sides get channelCount buffers, so the fixture with six inputs and two outputs has
        // six output buffers too.
        for (int i = 0; i < row.channels; ++i) {
            EXPECT_NE(nullptr, plug.inputScratch.buffer(i));
            EXPECT_NE(nullptr, plug.outputScratch.buffer(i));
        }
    }
}

TEST_F(LoadingTest, ProgramNamesAreCachedAtLoad) {
    RecorderLibrary recorder("eight_programs");
    // With this set the plug-in drops effSetProgramName, so that a new name seen later can only
    // have come from the slot's cache.
    recorder.control().ignoreSetProgramName = 1;
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    ASSERT_EQ(8, plug.getNumPrograms());
    for (int i = 0; i < 8; ++i) {
        char name[kProgramNameBytes];
        plug.getProgramName(i, name);
        EXPECT_STREQ(kEightProgramNames[i], name);
        // The cache buffer is zero-filled past the name.
        for (int b = static_cast<int>(std::strlen(name)); b < kProgramNameBytes; ++b)
            EXPECT_EQ(0, plug.programNames[i][b]);
    }
    // Index 8 is one past the last of eight programs. An index outside the range writes an empty
    // string over the old text instead of leaving it.
    char name[kProgramNameBytes] = "stale";
    plug.getProgramName(8, name);
    EXPECT_STREQ("", name);
    plug.getProgramName(-1, name);
    EXPECT_STREQ("", name);

    // Names the plug-in changes on its own do not reach the cache; the cache is not re-asked.
    std::strcpy(recorder.control().programNames[2], "Changed Inside");
    recorder.resetLog();
    plug.getProgramName(2, name);
    EXPECT_STREQ("Deep Bass", name);
    EXPECT_EQ(0, recorder.control().callCount);

    // A rename is served from the cache even though this plug-in ignores it.
    char rename[] = "My Pad";
    // The cache takes the new name and the plug-in is told once. Its own copy still reads Warm
    // Pad, which shows that the slot does not ask it back for the name.
    plug.setProgramName(0, rename);
    plug.getProgramName(0, name);
    EXPECT_STREQ("My Pad", name);
    EXPECT_STREQ("Warm Pad", recorder.control().programNames[0]);
    const auto sent = recorder.callsOf(kRecordDispatcher, effSetProgramName);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0, sent[0].index);
    EXPECT_STREQ("My Pad", sent[0].text);
}

TEST_F(LoadingTest, NoProgramsGivesAnEmptyCache) {
    RecorderLibrary recorder("no_programs");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    EXPECT_EQ(0, plug.getNumPrograms());
    // With a count of 0 no name is asked for at all, not even that of program 0, although the
    // handshake selects that one.
    EXPECT_EQ(0u, recorder.callsOf(kRecordDispatcher, effGetProgramName).size());
    char name[kProgramNameBytes] = "x";
    plug.getProgramName(0, name);
    EXPECT_STREQ("", name);
}

// The name is the last part between backslashes that is not empty, with leading dots skipped and
// cut at the next dot: ..dll gives dll. A part made of dots alone gives an empty name and does not
// fall back to the folder before it. A forward slash does not separate, so the path with unix
// separators keeps its directories.
TEST(DisplayName, IsTheFileNameUpToItsFirstDot) {
    const struct {
        const char* path;
        const char* name;
    } rows[] = {
        {"C:\\Plugins\\Delay.Stereo.dll", "Delay"},
        {"Delay.Stereo.dll", "Delay"},
        {"C:\\Plugins\\Delay", "Delay"},
        {"C:\\Plugins\\Sub\\\\Reverb.dll", "Reverb"},
        {"C:\\Plugins\\Trailing\\", "Trailing"},
        {"C:\\Plugins\\.hidden.dll", "hidden"},
        {"C:\\Plugins\\..dll", "dll"},
        {"C:\\Plugins\\...", ""},
        {"\\\\\\", ""},
        {"", ""},
        {"/unix/style/recorder.so", "/unix/style/recorder"},
    };
    for (const auto& row : rows) {
        // Filled with text so that the rows expecting an empty name prove that the function writes
        // one.
        char name[kPathBytes] = "garbage";
        deriveDisplayName(row.path, name);
        EXPECT_STREQ(row.name, name) << row.path;
    }
}

TEST_F(LoadingTest, DisplayNameIsSetByALoadThatOpensThePlugin) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    char expected[kPathBytes];
    deriveDisplayName(recorder.path().c_str(), expected);
    EXPECT_STREQ(expected, plug.displayName);
    // The expected name comes from the same function the load uses, so two empty strings would
    // agree; this rules that out.
    EXPECT_NE('\0', plug.displayName[0]);
}

TEST_F(LoadingTest, OverlongPathIsRefusedAndTheLoadedPluginStays) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();
    // The length is checked before the slot is touched: the old plug-in gets no call, and both its
    // effect and its path stay.
    const std::string longPath(300, 'a');
    EXPECT_EQ(0, plug.loadPlugin(longPath.c_str()));
    ASSERT_EQ(1u, testServices.boxes.boxes().size());
    EXPECT_EQ("Orrisk Error", testServices.boxes.boxes()[0].title);
    EXPECT_EQ(recorder.control().effect, plug.effect.load());
    EXPECT_EQ(0, recorder.control().callCount);
    EXPECT_STREQ(recorder.path().c_str(), plug.pluginPath);
    EXPECT_TRUE(plug.handOver.isReady());

    // 259 characters still fit (the library simply does not exist).
    const std::string fits(259, 'b');
    // 259 characters and the closing zero fill 260 bytes. This path passes the length check, so
    // the load goes ahead, stores the path and empties the slot before the library turns out to be
    // missing.
    plug.loadPlugin(fits.c_str());
    EXPECT_EQ(fits, plug.pluginPath);
    EXPECT_EQ(nullptr, plug.effect.load());
}

// A library built for the other width, with no host program of its width beside this one, is
// refused from its header before anything changes: the plug-in the slot held stays, and the
// message names the program that can load it and why this one cannot.
TEST_F(LoadingTest, ALibraryOfTheOtherWidthIsRefusedAndTheLoadedPluginStays) {
    const std::string path = pluginPath("other_width_test_file");
    ASSERT_TRUE(
        writeLibraryImage(path, kProgramIs64Bit ? LibraryWidth::bits32 : LibraryWidth::bits64));
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    recorder.resetLog();
    EXPECT_EQ(0, plug.loadPlugin(path.c_str()));
    removeFile(path.c_str());
    ASSERT_EQ(1u, testServices.boxes.boxes().size());
    const RecordedBox box = testServices.boxes.boxes()[0];
    EXPECT_EQ(
        kProgramIs64Bit
            ? "a 32-bit plug-in: use Zarn (ZarnPluginHost.exe, which would run it here, is missing)"
            : "a 64-bit plug-in: use Zarn64 (ZarnPluginHost64.exe, which would run it here, is "
              "missing)",
        box.text);
    EXPECT_EQ("Orrisk Error", box.title);
    EXPECT_EQ(kBoxSystemModal, box.flags);
    EXPECT_EQ(recorder.control().effect, plug.effect.load());
    EXPECT_EQ(0, recorder.control().callCount);
    EXPECT_STREQ(recorder.path().c_str(), plug.pluginPath);
    EXPECT_TRUE(plug.handOver.isReady());
}

TEST_F(LoadingTest, IdleAskedFromInsideOpenAndCloseReturnsAtOnce) {
    RecorderLibrary recorder("recorder_editor");
    recorder.control().idleInOpen = 1;
    recorder.control().idleInClose = 1;
    VstPlug plug{testServices.set};
    plug.editorOpen = true; // would send effEditIdle if the call did not return at once
    plug.loadPlugin(recorder.path().c_str());
    plug.unloadPlugin();
    // One answer from inside effOpen and one from inside effClose: both calls came back while the
    // slot was being changed by the very thread that asked. Waiting for the slot there would be
    // waiting for itself.
    EXPECT_EQ(2, recorder.control().idleAnswers);
    EXPECT_EQ(0u, recorder.callsOf(kRecordDispatcher, effEditIdle).size());
    EXPECT_TRUE(plug.handOver.isReady());
    // Zero means that no thread is changing the slot; the mark must be gone once the load and the
    // unload have returned.
    EXPECT_EQ(0u, plug.handOver.changingThread());
}

// A plug-in whose own worker thread idles the host every millisecond, and whose effClose
// waits for that thread: the unload must not hold the worker waiting for the slot meanwhile.
TEST_F(LoadingTest, UnloadWhileAPluginThreadIdlesTheHostEnds) {
    RecorderLibrary recorder("recorder_editor");
    recorder.control().idleThread = 1;
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    // The plug-in's worker raises this plain integer in the control record while the test reads
    // it, so the test reads it as an atomic.
    auto* idled = reinterpret_cast<std::atomic<std::int32_t>*>(&recorder.control().idleThreadCalls);
    // Five calls prove that the worker is running before the unload starts; otherwise the unload
    // could finish before the two threads ever met.
    while (idled->load() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plug.editorOpen = true; // the worker's idle time would reach the editor
    std::atomic<bool> unloaded{false};
    // The unload gets a thread of its own so that this one can keep the time: 10000 waits of at
    // least 1 ms give it 10 s or a little more.
    std::thread unloading([&] {
        plug.unloadPlugin();
        unloaded.store(true);
    });
    for (int i = 0; i < 10000 && !unloaded.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!unloaded.load()) {
        // Deadlocked: the threads cannot be taken back, so the test ends the process.
        ADD_FAILURE() << "the unload did not end within 10 s";
        // std::_Exit runs no destructors and does not flush the streams, so the failure message
        // has to be pushed out first. An ordinary return would destroy a thread that is still
        // joinable, which calls std::terminate.
        std::fflush(stdout);
        std::_Exit(1);
    }
    unloading.join();
    plug.editorOpen = false;
    EXPECT_EQ(0, recorder.control().openCount);
    EXPECT_TRUE(plug.handOver.isReady());
}

// Counts no memory could hold are refused before anything is allocated: the slot stays empty
// and the program goes on; the most a real plug-in might declare still loads.
TEST_F(LoadingTest, AbsurdChannelAndProgramCountsAreRefused) {
    struct Case {
        std::int32_t inputs, outputs, programs;
        const char* refusal; // null: loads
    };
    const Case cases[] = {
        {1000000, 2, 4, "Not a valid VST plug-in (too many channels)"},
        {2, 0x7FFFFFFF, 4, "Not a valid VST plug-in (too many channels)"},
        {2, 2, 0x7FFFFFFF, "Not a valid VST plug-in (too many programs)"},
        {kMostPluginChannels, kMostPluginChannels, 4, nullptr},
        {2, 2, kMostPluginPrograms, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out, " +
                     std::to_string(c.programs) + " programs");
        RecorderLibrary recorder("recorder");
        recorder.control().numInputs = c.inputs;
        recorder.control().numOutputs = c.outputs;
        recorder.control().numPrograms = c.programs;
        testServices.boxes.clear();
        VstPlug plug{testServices.set};
        EXPECT_EQ(c.refusal ? 0 : 1, plug.loadPlugin(recorder.path().c_str()));
        if (c.refusal) {
            const std::vector<RecordedBox> expected = {
                {c.refusal, "Orrisk Error", kBoxSystemModal}};
            EXPECT_EQ(expected, testServices.boxes.boxes());
            EXPECT_EQ(nullptr, plug.effect.load());
            EXPECT_FALSE(plug.library());
            EXPECT_EQ(0, recorder.control().openCount);
            EXPECT_EQ(0u, plug.inputScratch.channels());
        } else {
            EXPECT_TRUE(testServices.boxes.boxes().empty());
            EXPECT_EQ(c.programs, plug.getNumPrograms());
        }
    }
}

// A second "Load Plug..." reaching the slot while its first load shows an error box (the box
// runs a message loop) is refused: it would load a library the first load then releases.
TEST_F(LoadingTest, ALoadStartedWhileTheSlotsLoadShowsABoxIsRefused) {
    RecorderLibrary first("recorder");
    RecorderLibrary second("recorder_nvef");
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(first.path().c_str()));
    // The value -1 is no answer of loadPlugin, so the 0 checked below proves both that the box was
    // shown and that the inner load was refused.
    int nested = -1;
    // Runs while the box of the outer load is up, in place of a user who picks another plug-in
    // from the message loop.
    testServices.boxes.whileShown = [&](const RecordedBox&) {
        nested = plug.loadPlugin(second.path().c_str());
    };
    EXPECT_EQ(0, plug.loadPlugin(pluginPath("no_entry").c_str()));
    testServices.boxes.whileShown = nullptr;
    EXPECT_EQ(0, nested);
    // The inner load is turned away before it reaches the second library: its entry function never
    // ran.
    EXPECT_EQ(0, second.control().entryCalls);
    // The outer load had already closed the first plug-in, so after its failure the slot is empty
    // and holds neither of the two.
    EXPECT_EQ(0, first.control().openCount);
    EXPECT_EQ(nullptr, plug.effect.load());
    // The slot takes the next load as usual.
    EXPECT_EQ(1, plug.loadPlugin(second.path().c_str()));
}

TEST_F(LoadingTest, EachSlotHasAFortyMillisecondIdleTimerForItsLife) {
    RecorderLibrary recorder("recorder_editor");
    // Declared outside the inner block because the number is still needed once the slot is gone.
    TimerId timer = 0;
    {
        VstPlug plug{testServices.set};
        timer = plug.idleTimer;
        EXPECT_TRUE(testServices.timers.isRunning(timer));
        EXPECT_EQ(40u, testServices.timers.periodOf(timer));
        // Adds one for an entry that carries both this timer and this slot, so the 1 below means
        // registered and not registered twice.
        int entries = 0;
        for (const EditorTimerEntry& e : editorTimerList())
            entries += e.timerId == timer && e.plug == &plug;
        EXPECT_EQ(1, entries);

        plug.loadPlugin(recorder.path().c_str());
        plug.editorOpen = true;
        recorder.resetLog();
        testServices.timers.fire(timer);
        expectCalls({{effEditIdle, 0, 0, 0.0f}}, recorder.calls());

        // A slot that is not ready is skipped by the timer.
        {
            // While this object lives the slot counts as being changed and is not ready. The block
            // around it ends that state before the editor flag is cleared and the slot destroyed.
            SlotHandOver::Change change(plug.handOver);
            recorder.resetLog();
            testServices.timers.fire(timer);
            EXPECT_EQ(0, recorder.control().callCount);
        }
        plug.editorOpen = false;
    }
    EXPECT_FALSE(testServices.timers.isRunning(timer));
    // The entry must go together with the timer, or a later tick could lead to a slot that no
    // longer exists.
    for (const EditorTimerEntry& e : editorTimerList())
        EXPECT_NE(timer, e.timerId);
}

TEST(LoadingWithoutServices, SlotWorksWithoutTimersOrBoxes) {
    const Services none = nullServices();
    VstPlug plug(none);
    EXPECT_EQ(0u, plug.idleTimer);
    EXPECT_EQ(0, plug.loadPlugin("anything"));
    EXPECT_TRUE(plug.handOver.isReady());
}

#if !defined(ZARN_NO_FAULT_TESTS)
TEST_F(LoadingTest, FaultInsideOpenIsCaughtAndTheNextLoadWorks) {
    testServices.set.use(platformFaultGuard());
    VstPlug plug{testServices.set};
    EXPECT_EQ(0, plug.loadPlugin(pluginPath("fault_open").c_str()));
    const std::vector<RecordedBox> expected = {{"Ooops", "Exception", kBoxOk}};
    EXPECT_EQ(expected, testServices.boxes.boxes());
    EXPECT_TRUE(plug.handOver.isReady());
    EXPECT_TRUE(plug.library().abandoned()); // kept loaded: the plug-in may be in any state
    EXPECT_EQ(nullptr, plug.effect.load());
    EXPECT_EQ(0u, plug.handOver.changingThread());

    // The program goes on: another slot and this one load a sound plug-in.
    RecorderLibrary recorder("recorder");
    VstPlug other{testServices.set};
    EXPECT_EQ(1, other.loadPlugin(recorder.path().c_str()));
    EXPECT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    EXPECT_EQ(2, recorder.control().openCount);
    EXPECT_EQ(1u, testServices.boxes.boxes().size());

    // And a second fault is caught as well.
    VstPlug third{testServices.set};
    EXPECT_EQ(0, third.loadPlugin(pluginPath("fault_open").c_str()));
    EXPECT_EQ(2u, testServices.boxes.boxes().size());
}

// Arms the fixture to fault on one dispatcher call (opcode, value).
void faultOn(RecorderLibrary& recorder, int opcode, int value) {
    // Opcode and value must both match. With effSetSampleRate and 44100 the call at open passes,
    // since its value is 0, and the one in the opening prepare faults.
    recorder.control().faultArmed = 1;
    recorder.control().faultOpcode = opcode;
    recorder.control().faultValue = value;
}

TEST_F(LoadingTest, PluginThatFaultsAfterItWasPublishedIsNeverRun) {
    testServices.set.use(platformFaultGuard());
    // Two different libraries keep the counts apart: previous shows whether the old plug-in was
    // closed, faulty whether the new one is ever called again.
    RecorderLibrary previous("recorder");
    RecorderLibrary faulty("accumulating");
    // The first call of the opening prepare: the plug-in is published, its buffers and its
    // closing handle are not in place yet.
    faultOn(faulty, effSetSampleRate, 44100);
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(previous.path().c_str()));
    EXPECT_EQ(0, plug.loadPlugin(faulty.path().c_str()));
    const std::vector<RecordedBox> expected = {{"Ooops", "Exception", kBoxOk}};
    EXPECT_EQ(expected, testServices.boxes.boxes());
    EXPECT_EQ(nullptr, plug.effect.load());
    EXPECT_TRUE(plug.handOver.isReady());
    EXPECT_EQ(0, previous.control().openCount);

    // Audio and MIDI leave it alone, and so does the unload: the plug-in the slot held
    // before is not closed a second time.
    faulty.resetLog();
    // The block is processed in place, with the same channels as input and output. Samples still
    // at 0.5 and -0.5 afterwards show that the audio passed through the slot unchanged.
    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    float* channels[2] = {left.data(), right.data()};
    plug.midiMessage(0x90, 60, 100, 0);
    plug.processBlock(channels, channels, 64);
    EXPECT_EQ(0.5f, left[63]);
    EXPECT_EQ(-0.5f, right[0]);
    EXPECT_TRUE(plug.unloadPlugin());
    EXPECT_EQ(0, faulty.control().callCount);
    // Already 0 after the second load; a further effClose to the old plug-in would move it away
    // from 0.
    EXPECT_EQ(0, previous.control().openCount);

    EXPECT_EQ(1, plug.loadPlugin(previous.path().c_str()));
    EXPECT_EQ(1, previous.control().openCount);
    EXPECT_EQ(1u, testServices.boxes.boxes().size());
}

TEST_F(LoadingTest, ProgramNamesOfALoadCutShortByAFaultAreReleasedByTheNextUnload) {
    testServices.set.use(platformFaultGuard());
    RecorderLibrary recorder("recorder");
    // The value of effGetProgramName is the program's index, so names 0 and 1 are read and the
    // third request faults. That leaves the name cache begun but the load unfinished.
    faultOn(recorder, effGetProgramName, 2);
    VstPlug plug{testServices.set};
    EXPECT_EQ(0, plug.loadPlugin(recorder.path().c_str()));
    EXPECT_EQ(1u, testServices.boxes.boxes().size());
    ASSERT_FALSE(plug.programNames.empty()); // as far as the steps came

    // The control record still holds the armed fault, and the same library is loaded again below;
    // without this line that load would fault too.
    recorder.control().faultArmed = 0;
    EXPECT_TRUE(plug.unloadPlugin());
    EXPECT_TRUE(plug.programNames.empty());
    EXPECT_EQ(0, plug.programCount);
    EXPECT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    EXPECT_EQ(4, plug.getNumPrograms());
    char name[kProgramNameBytes];
    plug.getProgramName(2, name);
    // The name at which the first load broke off is now there, so the second load read the names
    // afresh.
    EXPECT_STREQ("Recorder 2", name);
}

// The platform's libraries with every release counted by handle.
class CountingLibraries final : public DynamicLibraries {
  public:
    // Keeps a reference, not a copy, so the wrapped libraries must outlive this object.
    explicit CountingLibraries(DynamicLibraries& real) : real_(real) {}
    LibraryHandle load(const char* path) override { return real_.load(path); }
    std::string loadFailure(const char* path) override { return real_.loadFailure(path); }
    std::size_t readStart(const char* path, unsigned char* buffer, std::size_t size) override {
        return real_.readStart(path, buffer, size);
    }
    void* findExport(LibraryHandle library, const char* name) override {
        return real_.findExport(library, name);
    }
    void release(LibraryHandle library) override {
        // Counted by handle before the call is passed on, so the library is still really released.
        ++releases[library];
        real_.release(library);
    }
    int releasesOf(LibraryHandle library) const {
        // Looks the handle up with find because operator[] would insert an entry and cannot be
        // used in a const method. A handle never released counts as 0.
        const auto found = releases.find(library);
        return found == releases.end() ? 0 : found->second;
    }

  private:
    DynamicLibraries& real_;
    std::map<LibraryHandle, int> releases;
};

TEST_F(LoadingTest, ASlotReleasesItsLibraryOnceAndACrashedPluginsNever) {
    testServices.set.use(platformFaultGuard());
    CountingLibraries counting(testServices.set.libraries());
    testServices.set.use(counting);
    struct Case {
        const char* name;
        int crashCall; // RecorderCallKind that faults in the first block, 0 for none
        int releases;  // of the plug-in's library, once the slot is gone
    };
    const Case cases[] = {
        {"unloaded as usual", 0, 1},
        {"crashed in processReplacing", kRecordProcessReplacing, 0},
        {"crashed in effProcessEvents", kRecordDispatcher, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderLibrary recorder("recorder");
        LibraryHandle handle = nullptr;
        int before = 0; // the same library loaded again has the same handle
        {
            VstPlug plug{testServices.set};
            ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
            handle = plug.library().handle();
            before = counting.releasesOf(handle);
            if (c.crashCall != 0) {
                RecorderControl& control = recorder.control();
                control.faultCall = c.crashCall == kRecordDispatcher ? 0 : c.crashCall;
                control.faultOpcode = effProcessEvents;
                control.faultAnyValue = 1;
                control.faultArmed = 1;
                plug.midiMessage(0x90, 60, 100, 0);
            }
            std::vector<float> left(64, 0.25f), right(64, 0.25f);
            float* channels[2] = {left.data(), right.data()};
            plug.processBlock(channels, channels, 64);
            EXPECT_EQ(c.crashCall != 0, plug.crashed());
            recorder.control().faultArmed = 0;
            EXPECT_TRUE(plug.unloadPlugin());
            EXPECT_EQ(c.releases, counting.releasesOf(handle) - before);
        }
        EXPECT_EQ(c.releases, counting.releasesOf(handle) - before); // the slot's end: nothing
    }

    // A plug-in that faulted inside its own load stays loaded through the next load into the
    // slot, whose library is then released as usual.
    RecorderLibrary recorder("recorder");
    LibraryHandle faulted = nullptr;
    LibraryHandle next = nullptr;
    int before = 0;
    {
        VstPlug plug{testServices.set};
        EXPECT_EQ(0, plug.loadPlugin(pluginPath("fault_open").c_str()));
        faulted = plug.library().handle();
        ASSERT_NE(nullptr, faulted);
        ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        next = plug.library().handle();
        before = counting.releasesOf(next);
        EXPECT_EQ(0, counting.releasesOf(faulted));
    }
    EXPECT_EQ(0, counting.releasesOf(faulted));
    EXPECT_EQ(1, counting.releasesOf(next) - before);
}
#endif

} // namespace
