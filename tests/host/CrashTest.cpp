// A plug-in that faults after it was loaded: in each of the calls the host makes on the user-
// interface, audio and MIDI threads the slot ends crashed, with its log line, passes its signal
// through, never calls the plug-in again, and takes the next plug-in as an empty slot would;
// the other slots play on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/GenericEditorRows.h"
#include "host/PluginEditorOpening.h"
#include "host/VstPlug.h"
#include "platform/ReplaceFile.h"
#include "presets/PresetFileByPath.h"
#include "support/PlatformFaultGuard.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

struct Block {
    explicit Block(int frames)
        : left(static_cast<std::size_t>(frames), 0.25f),
          right(static_cast<std::size_t>(frames), -0.5f) {
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    int frames() const { return static_cast<int>(left.size()); }
    std::vector<float> left, right;
    float* pointers[2];
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The slot's name for a library (the whole path natively, where "/" separates folders).
std::string nameOf(const std::string& path) {
    char name[kPathBytes];
    deriveDisplayName(path.c_str(), name);
    return name;
}

std::string tempPath(const char* name) {
    return testing::TempDir() + name;
}

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override { testServices.set.use(platformFaultGuard()); }
    TestServices testServices;
};

// The recorder answering every call; `arm` makes the next matching call fault.
struct CrashCase {
    const char* what;
    const char* fixture;
    int call; // RecorderCallKind
    int opcode;
    int value; // -1: any
    // Reaches the call on the thread that makes it in the program.
    void (*reach)(VstPlug& plug, const std::string& file);
    const char* faultedIn;
};

void playBlock(VstPlug& plug, const std::string&) {
    Block block(64);
    plug.processBlock(block.pointers, block.pointers, block.frames());
}

void noteThenBlock(VstPlug& plug, const std::string& file) {
    plug.midiMessage(0x90, 60, 100, 0);
    playBlock(plug, file);
}

void controlChangeOnMidiThread(VstPlug& plug, const std::string&) {
    std::thread midi([&plug] { plug.midiMessage(0xB0, 1, 64, 0); });
    midi.join();
}

void askParameter(VstPlug& plug, const std::string&) {
    plug.getParameter(1);
}

void idleOpenEditor(VstPlug& plug, const std::string&) {
    plug.editorOpen = true;
    plug.editorIdle();
    plug.editorOpen = false;
}

// What the own editor's opening asks of the plug-in, as the editor host asks it.
void openOwnEditor(VstPlug& plug, const std::string&) {
    ERect rect = {};
    openPluginEditor(plug.gate(), nullptr, rect);
}

// What the generic editor's paint asks of the plug-in for the rows in view.
void paintRowsInView(VstPlug& plug, const std::string&) {
    GenericEditorRows rows(plug.getNumParams(), 40);
    rows.fetch(plug.gate(), 0, rows.count());
}

void saveBank(VstPlug& plug, const std::string& file) {
    savePresetFile(plug, file.c_str(), true);
}

void loadPreset(VstPlug& plug, const std::string& file) {
    loadPresetFile(plug, file.c_str(), false);
}

void startAudio(VstPlug& plug, const std::string&) {
    plug.prepareAudio(48000, 256);
}

void unload(VstPlug& plug, const std::string&) {
    plug.unloadPlugin();
}

const CrashCase kCases[] = {
    {"processReplacing", "recorder", kRecordProcessReplacing, 0, -1, playBlock, "processReplacing"},
    {"accumulating process", "accumulating", kRecordProcess, 0, -1, playBlock, "process"},
    {"events", "recorder", kRecordDispatcher, effProcessEvents, -1, noteThenBlock,
     "effProcessEvents"},
    {"control change", "recorder", kRecordSetParameter, 0, -1, controlChangeOnMidiThread,
     "setParameter"},
    {"getParameter", "recorder", kRecordGetParameter, 0, -1, askParameter, "getParameter"},
    {"editor idle", "recorder_editor", kRecordDispatcher, effEditIdle, -1, idleOpenEditor,
     "effEditIdle"},
    {"editor open", "recorder_editor", kRecordDispatcher, effEditOpen, -1, openOwnEditor,
     "effEditOpen"},
    {"editor rectangle", "recorder_editor", kRecordDispatcher, effEditGetRect, -1, openOwnEditor,
     "effEditGetRect"},
    {"value of a row the generic editor paints", "recorder", kRecordGetParameter, 0, -1,
     paintRowsInView, "getParameter"},
    {"chunk of a bank save", "recorder_chunks", kRecordDispatcher, effGetChunk, -1, saveBank,
     "effGetChunk"},
    {"chunk of a preset load", "recorder_chunks", kRecordDispatcher, effSetChunk, -1, loadPreset,
     "effSetChunk"},
    {"program name after a preset load", "recorder", kRecordDispatcher, effGetProgramName, -1,
     loadPreset, "effGetProgramName"},
    {"switched on at audio start", "recorder", kRecordDispatcher, effMainsChanged, 1, startAudio,
     "effMainsChanged"},
    {"close at unload", "recorder", kRecordDispatcher, effClose, -1, unload, "effClose"},
};

TEST_F(CrashTest, AFaultInAnyCallLeavesTheSlotCrashedAndTheRackPlaying) {
    for (const CrashCase& c : kCases) {
        SCOPED_TRACE(c.what);
        RecorderLibrary recorder(c.fixture);
        ASSERT_TRUE(recorder.valid());
        const std::string file = tempPath("crash-case.fxp");
        VstPlug other{testServices.set};
        ASSERT_EQ(1, other.loadPlugin(pluginPath("trivial_gain").c_str()));
        VstPlug plug{testServices.set};
        plug.slotIndex = 5;
        ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        // The preset the load cases read, and the earlier file the save must keep.
        savePresetFile(plug, file.c_str(), false);
        const std::string earlier = fileText(file);
        ASSERT_FALSE(earlier.empty());

        RecorderControl& control = recorder.control();
        control.faultCall = c.call == kRecordDispatcher ? 0 : c.call;
        control.faultOpcode = c.opcode;
        control.faultValue = c.value;
        control.faultAnyValue = c.value < 0;
        control.faultArmed = 1;
        testServices.boxes.clear();
        c.reach(plug, file);

        ASSERT_TRUE(plug.crashed());
        char line[kCrashReportBytes];
        ASSERT_TRUE(plug.takeCrashReport(line));
        const std::string name = nameOf(recorder.path());
        EXPECT_EQ("Slot 6: \"" + name + "\" crashed in " + c.faultedIn + " and is switched off",
                  std::string(line));
        EXPECT_FALSE(plug.takeCrashReport(line)); // reported once
        EXPECT_EQ(name + " (crashed)", plug.displayName);
        if (c.reach == saveBank) {
            EXPECT_EQ(earlier, fileText(file));
            EXPECT_EQ(1u, testServices.boxes.boxes().size());
            EXPECT_TRUE(fileText(file + ".zarn-saving").empty());
        }

        // Never called again: audio passes through untouched, MIDI, parameters, the editor's
        // idle time and the unload reach nothing (no effClose).
        control.faultArmed = 0;
        recorder.resetLog();
        Block block(64);
        const std::vector<float> left = block.left;
        plug.processBlock(block.pointers, block.pointers, block.frames());
        EXPECT_EQ(left, block.left);
        plug.midiMessage(0x90, 60, 100, 0);
        plug.midiMessage(0xB0, 1, 10, 0);
        plug.setParameter(2, 0.5f);
        EXPECT_EQ(0.0f, plug.getParameter(2));
        plug.editorOpen = true;
        plug.editorIdle();
        plug.editorOpen = false;
        plug.unloadPlugin();
        EXPECT_EQ(0, control.callCount);

        // The other slot played on.
        Block otherBlock(64);
        other.processBlock(otherBlock.pointers, otherBlock.pointers, otherBlock.frames());
        EXPECT_EQ(0.125f, otherBlock.left[10]);

        // The same plug-in loads again as into an empty slot, and plays.
        control.gain = 2.0f;
        ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        EXPECT_FALSE(plug.crashed());
        EXPECT_EQ(name, plug.displayName);
        Block again(64);
        plug.processBlock(again.pointers, again.pointers, again.frames());
        EXPECT_EQ(0.5f, again.left[3]);
        EXPECT_FALSE(plug.takeCrashReport(line));
        removeFile(file.c_str());
    }
}

// A plug-in that names its editor's rectangle in memory no process maps: the host's read of it
// is guarded as the call is, and counts as a fault in effEditGetRect; nothing is sized.
TEST_F(CrashTest, AnEditorRectangleInUnmappedMemoryIsAFaultInTheCall) {
    RecorderLibrary recorder("recorder_editor");
    ASSERT_TRUE(recorder.valid());
    VstPlug plug{testServices.set};
    plug.slotIndex = 2;
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    ERect rect = {1, 2, 3, 4};
    ASSERT_TRUE(openPluginEditor(plug.gate(), nullptr, rect)); // a sound rectangle first
    EXPECT_EQ(200, rect.bottom - rect.top);
    EXPECT_EQ(300, rect.right - rect.left);

    recorder.control().editorRectUnmapped = 1;
    rect = {1, 2, 3, 4};
    EXPECT_FALSE(openPluginEditor(plug.gate(), nullptr, rect));
    recorder.control().editorRectUnmapped = 0;
    EXPECT_EQ(1, rect.top);
    EXPECT_EQ(4, rect.right);
    ASSERT_TRUE(plug.crashed());
    char line[kCrashReportBytes];
    ASSERT_TRUE(plug.takeCrashReport(line));
    EXPECT_EQ("Slot 3: \"" + nameOf(recorder.path()) +
                  "\" crashed in effEditGetRect and is switched off",
              std::string(line));
    recorder.resetLog();
    plug.unloadPlugin();
    EXPECT_EQ(0, recorder.control().callCount);
}

TEST_F(CrashTest, AFaultDuringALoadIsReportedUnderThePluginsOwnName) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.slotIndex = 0;
    ASSERT_EQ(1, plug.loadPlugin(pluginPath("trivial_gain").c_str()));
    EXPECT_EQ(0, plug.loadPlugin(pluginPath("fault_open").c_str()));
    EXPECT_TRUE(plug.crashed());
    char line[kCrashReportBytes];
    ASSERT_TRUE(plug.takeCrashReport(line));
    EXPECT_EQ("Slot 1: \"" + nameOf(pluginPath("fault_open")) +
                  "\" crashed in effOpen and is switched off",
              std::string(line));

    // A report not taken yet survives the next load, which starts the slot afresh.
    recorder.control().faultArmed = 1;
    recorder.control().faultOpcode = effIdentify;
    recorder.control().faultAnyValue = 1;
    EXPECT_EQ(0, plug.loadPlugin(recorder.path().c_str()));
    recorder.control().faultArmed = 0;
    EXPECT_EQ(1, plug.loadPlugin(pluginPath("trivial_gain").c_str()));
    EXPECT_FALSE(plug.crashed());
    ASSERT_TRUE(plug.takeCrashReport(line));
    EXPECT_EQ("Slot 1: \"" + nameOf(recorder.path()) +
                  "\" crashed in effIdentify and is switched off",
              std::string(line));
}

} // namespace
