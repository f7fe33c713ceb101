// ZarnPad's own editor under Wine: through a slot (sizes, screenshot kept as an artefact) and
// on its own with a recording host callback (a knob drag reported with audioMasterAutomate,
// outside changes redrawn at idle, the window gone after effEditClose).
#include <gtest/gtest.h>

#include <vector>

#include "host/win32/PlugEditorWindow.h"
#include "support/Utf8Calls.h"
#include "tests/editors/EditorTestSupport.h"

namespace {

struct Automation {
    VstInt32 index;
    float value;
};

// The host callback has no user pointer, so it and the tests meet in this one list. It outlives
// each test, which is why the fixture's SetUp empties it.
std::vector<Automation>& automations() {
    static std::vector<Automation> list;
    return list;
}

// Stores each audioMasterAutomate call's index and value in arrival order, so a test can check how
// many reports came as well as what they said. The version query gets 2400, and every other
// opcode, audioMasterAutomate included, gets 0.
VstIntPtr VSTCALLBACK recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                                    float opt) {
    if (opcode == audioMasterAutomate)
        automations().push_back({index, opt});
    if (opcode == audioMasterVersion)
        return 2400;
    return 0;
}

// FindWindowExA searches direct children only, so the caller must pass the editor's immediate
// parent. The result is null when no child has this window class.
HWND padWindowIn(HWND parent) {
    return FindWindowExA(parent, nullptr, "ZarnPadEditor", nullptr);
}

TEST(PadEditor, OpensInsideTheSlotsEditorWindowAtItsOwnSize) {
    EditorTestEnvironment environment;
    // Built from the environment's members, so it is declared after it and destroyed before it.
    VstPlug plug{environment.services_.set, environment.windows};
    ASSERT_NE(plug.loadPlugin(demoPluginPath("ZarnPad").c_str()), 0);
    ASSERT_TRUE(plug.effect.load()->flags & effFlagsHasEditor);
    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    HWND window = plug.editorWindow->window;
    EXPECT_EQ(windowText(window), "ZarnPad");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 150);
    HWND pad = padWindowIn(static_cast<HWND>(plug.editorChild));
    ASSERT_TRUE(IsWindow(pad));

    // Gives the editor time to paint before its pixels are read.
    pumpMessages(200);
    const Screenshot shot = captureClient(window);
    shot.save("own_editor_zarnpad");
    ASSERT_EQ(shot.width, 320);
    EXPECT_EQ(shot.at(4, 146), rgb(24, 28, 38));           // background
    EXPECT_EQ(shot.at(40 + 12, 80 + 14), rgb(52, 60, 80)); // the first knob's face

    plug.closeEditor();
    EXPECT_FALSE(IsWindow(pad));
}

// Loads the plug-in without a slot: SetUp goes from library to entry point to effect to parent
// window, and each assertion stops it before a later step uses a null result.
class PadOnItsOwn : public ::testing::Test {
  protected:
    HMODULE library = nullptr;
    AEffect* effect = nullptr;
    HWND parent = nullptr;

    void SetUp() override {
        automations().clear();
        library = loadLibraryUtf8(demoPluginPath("ZarnPad").c_str());
        ASSERT_NE(library, nullptr);
        auto entry = reinterpret_cast<VstPluginEntry>(
            reinterpret_cast<void*>(GetProcAddress(library, "main")));
        ASSERT_NE(entry, nullptr);
        effect = entry(recordingHost);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->numParams, 4);
        parent = CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 300, 300, 320, 150,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(IsWindow(parent));
    }
    // Also runs when SetUp stopped early, hence the null checks. effClose runs code inside the
    // library, so FreeLibrary must come last.
    void TearDown() override {
        if (effect)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        if (parent)
            DestroyWindow(parent);
        if (library)
            FreeLibrary(library);
    }
    // Index, value and opt are fixed at zero, so opcodes that need another index must call the
    // dispatcher directly.
    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    }
};

TEST_F(PadOnItsOwn, DraggingAKnobTurnsItAndTellsTheHost) {
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 320);
    EXPECT_EQ(rect->bottom - rect->top, 150);
    ASSERT_EQ(dispatch(effEditOpen, parent), 1);
    HWND pad = padWindowIn(parent);
    ASSERT_TRUE(IsWindow(pad));
    EXPECT_EQ(GetParent(pad), parent);

    float before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = effect->getParameter(effect, i);
    // The third knob (Rate): press, move up 30 pixels (150 pixels cover the range), release.
    SendMessageA(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 80));
    // Up 30 of 150 pixels adds 30 / 150 = 0.2; the 3 pixels sideways must add nothing.
    SendMessageA(pad, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(203, 50));
    SendMessageA(pad, WM_LBUTTONUP, 0, MAKELPARAM(203, 50));
    const float after = effect->getParameter(effect, 2);
    EXPECT_NEAR(after - before[2], 0.2f, 1e-5f);
    // One move gives one report: neither the press nor the release adds another.
    ASSERT_EQ(automations().size(), 1u);
    EXPECT_EQ(automations()[0].index, 2);
    EXPECT_FLOAT_EQ(automations()[0].value, after);
    for (int i : {0, 1, 3}) // the other knobs stay
        EXPECT_FLOAT_EQ(effect->getParameter(effect, i), before[i]);

    // Moving without the button turns nothing.
    SendMessageA(pad, WM_MOUSEMOVE, 0, MAKELPARAM(203, 10));
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), after);
    EXPECT_EQ(automations().size(), 1u);

    // A change from the host is drawn at the next idle.
    pumpMessages(50);
    RECT dirty;
    // The update region must be empty first, or the check after effEditIdle could pass on leftover
    // painting.
    EXPECT_FALSE(GetUpdateRect(pad, &dirty, FALSE));
    effect->setParameter(effect, 0, 1.0f);
    dispatch(effEditIdle);
    EXPECT_TRUE(GetUpdateRect(pad, &dirty, FALSE));
    char display[32] = "";
    // Parameter 0 was set to 1, the top of its range, which reads as 20000.
    effect->dispatcher(effect, effGetParamDisplay, 0, 0, display, 0.0f);
    EXPECT_STREQ(display, "20000");

    dispatch(effEditClose);
    EXPECT_FALSE(IsWindow(pad));
    // And it opens again, in a fresh window.
    ASSERT_EQ(dispatch(effEditOpen, parent), 1);
    EXPECT_TRUE(IsWindow(padWindowIn(parent)));
    // Closed here, before TearDown destroys the parent window and closes the effect.
    dispatch(effEditClose);
}

} // namespace
