// A plug-in that faults while its editor opens or paints, under Wine with real windows: the
// slot ends crashed with its log line, the loop timer's report has the host destroy the
// editor's windows without calling the plug-in, and another slot's editor and audio go on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/SlotCrashReports.h"
#include "audio/RackState.h"
#include "host/win32/PlugEditorWindow.h"
#include "platform/win32/Win32Services.h"
#include "support/FakeRackView.h"
#include "tests/editors/EditorTestSupport.h"

namespace {

struct EditorFault {
    const char* what;
    const char* fixture;
    int call; // RecorderCallKind; 0 for the dispatcher
    int opcode;
    bool unmappedRect; // instead of a fault on entry: a rectangle no process maps
    const char* faultedIn;
};

const EditorFault kFaults[] = {
    {"opening the own editor", "recorder_editor", 0, effEditOpen, false, "effEditOpen"},
    {"asking its rectangle", "recorder_editor", 0, effEditGetRect, false, "effEditGetRect"},
    {"naming a rectangle in unmapped memory", "recorder_editor", 0, 0, true, "effEditGetRect"},
    {"a value asked by the generic editor's paint", "recorder", kRecordGetParameter, 0, false,
     "getParameter"},
};

std::string nameOf(const std::string& path) {
    char name[kPathBytes];
    deriveDisplayName(path.c_str(), name);
    return name;
}

// A slot placed in the rack, so the loop timer's report finds it, for the life of the object.
struct RackSlot {
    RackSlot(RackState& r, int index, EditorTestEnvironment& environment)
        : rack(r), plug(environment.services_.set, environment.windows) {
        plug.slotIndex = index;
        rack.slotPlugs[index] = &plug;
    }
    ~RackSlot() {
        plug.unloadPlugin();
        rack.slotPlugs[plug.slotIndex] = nullptr;
    }
    RackState& rack;
    VstPlug plug;
};

TEST(EditorFaults, LeaveTheSlotCrashedAndTheHostClosesTheEditor) {
    for (const EditorFault& f : kFaults) {
        SCOPED_TRACE(f.what);
        EditorTestEnvironment environment;
        environment.services_.set.use(win32FaultGuard());
        FakeRackView view;
        // This round's own rack record, fresh.
        const auto rack = std::make_unique<RackState>();
        rack->view = &view;
        RecorderFixture recorder(f.fixture);
        ASSERT_NE(recorder.block, nullptr);

        // Another slot with its generic editor open and its audio playing.
        RackSlot other(*rack, 2, environment);
        ASSERT_EQ(other.plug.loadPlugin(pluginPath("trivial_gain").c_str()), 1);
        other.plug.openEditor(nullptr);
        ASSERT_TRUE(other.plug.editorOpen);
        HWND otherWindow = other.plug.editorWindow->window;

        RackSlot faulty(*rack, 4, environment);
        VstPlug& plug = faulty.plug;
        ASSERT_EQ(plug.loadPlugin(recorder.path.c_str()), 1);
        RecorderControl& control = *recorder.block;
        control.faultCall = f.call;
        control.faultOpcode = f.opcode;
        control.faultAnyValue = 1;
        control.faultArmed = f.unmappedRect ? 0 : 1;
        control.editorRectUnmapped = f.unmappedRect ? 1 : 0;

        plug.openEditor(nullptr);
        pumpMessages(50);
        ASSERT_TRUE(plug.crashed());
        ASSERT_TRUE(plug.editorOpen); // until the loop timer's report
        HWND window = plug.editorWindow->window;
        HWND child = static_cast<HWND>(plug.editorChild);
        EXPECT_TRUE(IsWindow(window));
        control.faultArmed = 0;
        control.editorRectUnmapped = 0;
        recorder.resetLog();

        reportCrashedSlots(*rack);
        const std::string name = nameOf(recorder.path);
        EXPECT_EQ(view.log, (std::vector<std::string>{"Slot 5: \"" + name + "\" crashed in " +
                                                      f.faultedIn + " and is switched off"}));
        EXPECT_EQ(view.refreshedPanels, std::vector<int>{4});
        EXPECT_EQ(name + " (crashed)", plug.displayName);
        EXPECT_FALSE(plug.editorOpen);
        EXPECT_EQ(plug.editorWindow, nullptr);
        EXPECT_EQ(plug.genericEditor, nullptr);
        EXPECT_FALSE(IsWindow(window));
        if (child) {
            EXPECT_FALSE(IsWindow(child));
        }
        // The crashed plug-in was not asked to close its editor, nor is its unload.
        plug.unloadPlugin();
        EXPECT_EQ(control.callCount, 0);

        // The other slot's editor is still open and answers; its audio plays.
        pumpMessages(20);
        EXPECT_TRUE(other.plug.editorOpen);
        EXPECT_TRUE(IsWindow(otherWindow));
        EXPECT_EQ(editorClassUsers, 1);
        std::vector<float> left(64, 0.25f), right(64, 0.25f);
        float* channels[2] = {left.data(), right.data()};
        other.plug.processBlock(channels, channels, 64);
        EXPECT_EQ(left[10], 0.125f);
        other.plug.closeEditor();
        EXPECT_EQ(editorClassUsers, 0);

        // The same plug-in loads again and opens its editor as in an empty slot.
        ASSERT_EQ(plug.loadPlugin(recorder.path.c_str()), 1);
        EXPECT_FALSE(plug.crashed());
        plug.openEditor(nullptr);
        EXPECT_TRUE(plug.editorOpen);
        plug.closeEditor();
    }
}

} // namespace
