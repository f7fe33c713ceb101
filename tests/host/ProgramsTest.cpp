// Programs, parameters and chunks of a slot, with and without a plug-in, and the operations
// the slot hands to the editor and menu services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/EditorHost.h"
#include "host/ParameterView.h"
#include "host/PluginChooser.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

class RecordingView final : public ParameterView {
  public:
    std::vector<std::pair<int, float>> shown;
    void showValue(int index, float value) override { shown.emplace_back(index, value); }
    void idle() override {}
};

class ProgramsTest : public ::testing::Test {
  protected:
    TestServices testServices;
};

TEST_F(ProgramsTest, WithoutAPluginEverythingIsZeroOrEmpty) {
    VstPlug plug{testServices.set};
    EXPECT_EQ(0, plug.getNumPrograms());
    EXPECT_EQ(0, plug.getProgram());
    EXPECT_EQ(0, plug.getNumParams());
    EXPECT_EQ(0.0f, plug.getParameter(0));
    // A non-null start value, so that an untouched pointer can be told from one the slot set to
    // null.
    void* place = &plug;
    EXPECT_EQ(0, plug.getChunk(1, &place));
    EXPECT_EQ(&plug, place);
    char text[kProgramNameBytes] = "caller";
    plug.getProgramName(0, text);
    EXPECT_STREQ("", text);
    // The buffer is filled again because the call above emptied it; without that, the next check
    // would pass even if setProgramName did nothing.
    std::strcpy(text, "caller");
    plug.setProgramName(0, text);
    EXPECT_STREQ("", text);
    // Unlike the program name, the three parameter texts leave the caller's buffer alone when
    // there is no plug-in.
    std::strcpy(text, "left");
    plug.getParameterName(0, text);
    plug.getParameterDisplay(0, text);
    plug.getParameterLabel(0, text);
    EXPECT_STREQ("left", text);
    // These calls return nothing to check; the test only needs them to come back with an empty
    // slot.
    plug.setProgram(0);
    plug.setParameter(0, 1.0f);
    plug.setChunk(1, 4, text);
}

TEST_F(ProgramsTest, SetProgramChecksTheLiveCountButAlwaysRefreshesTheGenericEditor) {
    RecorderLibrary recorder("eight_programs");
    recorder.control().numParams = 3;
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    RecordingView view;
    plug.genericEditor = &view;
    // Written straight into the plug-in's state, not through setParameter, so the view can only
    // show 0.25 if the slot reads the value back during the refresh.
    recorder.control().parameters[1] = 0.25f;

    // Drops the calls made while loading, so the counts below belong to setProgram alone.
    recorder.resetLog();
    plug.setProgram(5);
    ASSERT_EQ(1u, recorder.callsOf(kRecordDispatcher, effSetProgram).size());
    EXPECT_EQ(5, recorder.callsOf(kRecordDispatcher, effSetProgram)[0].index);
    // The program number travels in both the index and the value of the dispatcher call.
    EXPECT_EQ(5, recorder.callsOf(kRecordDispatcher, effSetProgram)[0].value);
    EXPECT_EQ(5, plug.getProgram());
    ASSERT_EQ(3u, view.shown.size());
    EXPECT_EQ(1, view.shown[1].first);
    EXPECT_EQ(0.25f, view.shown[1].second);

    recorder.resetLog();
    view.shown.clear();
    // Both numbers are out of range, 8 being the first past the end. Neither reaches the plug-in,
    // but each still refreshes all three parameters, which makes 2 x 3 = 6 entries.
    plug.setProgram(8);
    plug.setProgram(-1);
    EXPECT_EQ(0u, recorder.callsOf(kRecordDispatcher, effSetProgram).size());
    EXPECT_EQ(6u, view.shown.size());
    // The view is declared after the slot and so destroyed before it; the pointer must be cleared
    // first.
    plug.genericEditor = nullptr;
}

TEST_F(ProgramsTest, ParametersAreCheckedAgainstTheLiveCount) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    RecordingView view;
    plug.genericEditor = &view;
    EXPECT_EQ(4, plug.getNumParams());

    recorder.resetLog();
    // With four parameters, 3 is the last valid index; 4 and -1 below are the nearest invalid ones
    // on either side.
    plug.setParameter(3, 0.75f);
    EXPECT_EQ(0.75f, plug.getParameter(3));
    plug.setParameter(4, 0.5f);
    plug.setParameter(-1, 0.5f);
    EXPECT_EQ(0.0f, plug.getParameter(4));
    ASSERT_EQ(1u, recorder.callsOf(kRecordSetParameter).size());
    // The read of parameter 4 was answered with 0 by the slot itself, so only the read of
    // parameter 3 is logged.
    ASSERT_EQ(1u, recorder.callsOf(kRecordGetParameter).size());
    ASSERT_EQ(1u, view.shown.size());
    EXPECT_EQ(3, view.shown[0].first);
    EXPECT_EQ(0.75f, view.shown[0].second);

    char text[32] = "keep";
    plug.getParameterName(2, text);
    EXPECT_STREQ("Param 2", text);
    plug.getParameterLabel(2, text);
    EXPECT_STREQ("dB", text);
    plug.getParameterDisplay(3, text);
    EXPECT_STREQ("0.750", text);
    std::strcpy(text, "keep");
    plug.getParameterName(4, text);
    EXPECT_STREQ("keep", text);
    plug.genericEditor = nullptr;
}

TEST_F(ProgramsTest, RenameCopiesAtMostSixtyThreeCharacters) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    char longName[100];
    // Fills 99 characters and leaves the last byte for the terminator, well over the 63 that are
    // kept.
    std::memset(longName, 'n', sizeof longName - 1);
    longName[99] = 0;
    plug.setProgramName(1, longName);
    char name[kProgramNameBytes];
    plug.getProgramName(1, name);
    EXPECT_EQ(63u, std::strlen(name));
    char outside[] = "x";
    plug.setProgramName(4, outside); // no cache entry; the plug-in is still told
    // One call for the cut name and one for program 4. The log was not reset, so this also shows
    // that loading renames nothing.
    EXPECT_EQ(2u, recorder.callsOf(kRecordDispatcher, effSetProgramName).size());
}

TEST_F(ProgramsTest, ChunksPassThroughThePlugin) {
    RecorderLibrary recorder("recorder_chunks");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    EXPECT_TRUE(plug.usesChunks);
    void* data = nullptr;
    const VstInt32 size = plug.getChunk(1, &data);
    EXPECT_EQ(recorder.control().chunkSize, size);
    // The slot hands out the plug-in's own pointer, not a copy.
    EXPECT_EQ(recorder.control().chunk, data);
    const auto asked = recorder.callsOf(kRecordDispatcher, effGetChunk);
    ASSERT_EQ(1u, asked.size());
    // The first argument is passed on as the index: 1 asks for a preset, 0 for the whole bank.
    EXPECT_EQ(1, asked[0].index);

    unsigned char bank[5] = {1, 2, 3, 4, 5};
    plug.setChunk(0, 5, bank);
    EXPECT_EQ(0, recorder.control().lastSetChunkIsPreset);
    EXPECT_EQ(5, recorder.control().lastSetChunkSize);
    EXPECT_EQ(0, std::memcmp(bank, recorder.control().chunk, 5));
}

// A plug-in that writes 200 characters where the convention allows 24 or 8 writes into the
// host's 256-byte buffer: nothing past it is touched (AddressSanitizer would say so), and what
// the slot keeps and hands on is cut as it always was.
TEST_F(ProgramsTest, OverlongTextsFromThePluginAreCutNotWrittenPastTheirBuffer) {
    RecorderLibrary recorder("recorder");
    // Set before loading, so any text the slot asks for during the load is overlong too.
    recorder.control().overlongTexts = 200;
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    char name[kProgramNameBytes] = {};
    plug.getProgramName(0, name);
    EXPECT_EQ(std::string(kProgramNameBytes - 1, 'W'), name);
    for (auto ask :
         {&VstPlug::getParameterName, &VstPlug::getParameterLabel, &VstPlug::getParameterDisplay}) {
        // Eight spare bytes filled with '#' act as a guard: the terminator belongs at
        // kParameterTextBytes - 1, so the very next byte must still be '#'.
        char text[kParameterTextBytes + 8];
        std::memset(text, '#', sizeof text);
        (plug.*ask)(1, text);
        EXPECT_EQ(std::string(kParameterTextBytes - 1, 'W'), text);
        EXPECT_EQ('#', text[kParameterTextBytes]) << "nothing written past the caller's buffer";
    }
}

// Editor host that counts calls and keeps editorOpen up to date itself, since the slot's unload
// depends on that flag. requestClose only counts and leaves the editor open.
class RecordingEditors final : public EditorHost {
  public:
    int opened = 0, closed = 0, requested = 0;
    void* parent = nullptr;
    int openEditor(VstPlug& plug, void* parentWindow) override {
        parent = parentWindow;
        plug.editorOpen = true;
        ++opened;
        return 7;
    }
    void closeEditor(VstPlug& plug) override {
        plug.editorOpen = false;
        ++closed;
    }
    void requestClose(VstPlug&) override { ++requested; }
    bool resizeEditor(VstPlug&, int, int) override { return false; }
};

class RecordingMenu final : public PluginChooser {
  public:
    VstPlug* asked = nullptr;
    int showPluginMenu(VstPlug& plug) override {
        asked = &plug;
        // Any non-zero number would do; it differs from the 0 the slot answers without a menu
        // service.
        return 3;
    }
};

TEST_F(ProgramsTest, EditorAndMenuOperationsGoToTheirServices) {
    RecordingEditors editors;
    RecordingMenu menu;
    SlotWindows windows;
    // The slot is built while both service pointers are still null and must notice when they are
    // filled in later.
    VstPlug plug{testServices.set, windows};
    EXPECT_EQ(0, plug.openEditor(nullptr));
    plug.closeEditor();
    plug.requestEditorClose(); // no editor host: nothing
    EXPECT_EQ(0, plug.showPluginMenu());

    windows.editors = &editors;
    windows.pluginMenu = &menu;
    int parent = 0;
    EXPECT_EQ(7, plug.openEditor(&parent));
    EXPECT_EQ(&parent, editors.parent);
    plug.requestEditorClose();
    EXPECT_EQ(1, editors.requested);
    EXPECT_EQ(0, editors.closed); // a request is the host's to carry out later
    EXPECT_EQ(3, plug.showPluginMenu());
    EXPECT_EQ(&plug, menu.asked);

    // An unload closes an open editor first.
    RecorderLibrary recorder("recorder_editor");
    plug.loadPlugin(recorder.path().c_str());
    plug.openEditor(&parent);
    // Loading may already have closed the editor opened earlier, so the unload is measured from
    // here, and more than one close is accepted.
    const int closedBefore = editors.closed;
    plug.unloadPlugin();
    EXPECT_FALSE(plug.editorOpen);
    EXPECT_GE(editors.closed, closedBefore + 1);
}

} // namespace
