// The editor host window under Wine: the plug-in's own editor (child window, sizes, title, the
// dispatcher sequence of open, idle and close), closing by the close box, unloading, and the
// size of the generic editor's window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host/EditorTimerList.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/PlugEditorWindow.h"
#include "platform/win32/Win32Services.h"
#include "tests/editors/EditorTestSupport.h"

namespace {

class OwnEditor : public ::testing::Test {
  protected:
    EditorTestEnvironment environment;
    RecorderFixture recorder{"recorder_editor"};
    VstPlug plug{environment.services_.set, environment.windows};

    void SetUp() override {
        ASSERT_NE(recorder.block, nullptr);
        ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
        ASSERT_NE(plug.effect.load(), nullptr);
        ASSERT_TRUE(plug.effect.load()->flags & effFlagsHasEditor);
        recorder.resetLog();
    }
    void TearDown() override { plug.unloadPlugin(); }

    HWND hostWindow() const { return plug.editorWindow ? plug.editorWindow->window : nullptr; }
};

TEST_F(OwnEditor, OpensAtTheEditorPositionSizedToThePluginsRectangle) {
    const ERect& r = recorder.block->editorRect; // 300 x 200 by default
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    ASSERT_GT(width, 0);

    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    HWND window = hostWindow();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(className(window), "VSTPWindowClass");
    EXPECT_EQ(windowText(window), std::string(plug.displayName));
    EXPECT_EQ(windowText(window), "recorder_editor");
    EXPECT_TRUE(IsWindowVisible(window));

    RECT outer;
    GetWindowRect(window, &outer);
    const SIZE size = expectedOuterSize(width, height);
    EXPECT_EQ(outer.left, 200);
    EXPECT_EQ(outer.top, 150);
    EXPECT_EQ(outer.right - outer.left, size.cx);
    EXPECT_EQ(outer.bottom - outer.top, size.cy);

    HWND child = static_cast<HWND>(plug.editorChild);
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetParent(child), window);
    EXPECT_EQ(className(child), "TmpWindowClass");
    EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_CHILD);
    RECT childRect;
    GetWindowRect(child, &childRect);
    POINT origin = {childRect.left, childRect.top};
    ScreenToClient(window, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_EQ(childRect.right - childRect.left, width);
    EXPECT_EQ(childRect.bottom - childRect.top, height);

    // The plug-in was handed the child window, then asked for its rectangle, then idled.
    EXPECT_EQ(recorder.block->editorParent, reinterpret_cast<std::uintptr_t>(child));
    EXPECT_EQ(recorder.dispatcherOpcodes(),
              (std::vector<std::int32_t>{effEditOpen, effEditGetRect, effEditIdle}));
    EXPECT_EQ(editorClassUsers, 1);
}

TEST_F(OwnEditor, TheSlotsIdleTimerIdlesAnOpenEditorOnly) {
    ASSERT_TRUE(environment.services_.timers.isRunning(plug.idleTimer));
    environment.services_.timers.fire(plug.idleTimer);
    EXPECT_EQ(recorder.count(effEditIdle), 0); // no editor open: nothing

    plug.openEditor(nullptr);
    recorder.resetLog();
    environment.services_.timers.fire(plug.idleTimer);
    environment.services_.timers.fire(plug.idleTimer);
    EXPECT_EQ(recorder.dispatcherOpcodes(), (std::vector<std::int32_t>{effEditIdle, effEditIdle}));

    // The list's callback gives idle time to the slot whose timer it is, not to others.
    recorder.resetLog();
    editorTimerProc(plug.idleTimer + 1000);
    EXPECT_EQ(recorder.count(effEditIdle), 0);
    editorTimerProc(plug.idleTimer);
    EXPECT_EQ(recorder.count(effEditIdle), 1);
}

TEST(OwnEditorIdleTimer, TheRealFortyMillisecondTimerIdlesTheEditorWhileMessagesFlow) {
    EditorTestEnvironment environment;
    environment.services_.set.use(win32IdleTimers()); // SetTimer(NULL, ...) thread timers
    RecorderFixture recorder("recorder_editor");
    ASSERT_NE(recorder.block, nullptr);
    VstPlug plug{environment.services_.set, environment.windows};
    ASSERT_NE(plug.idleTimer, 0u);
    ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    recorder.resetLog();

    pumpMessages(400); // about ten periods
    const int idles = recorder.count(effEditIdle);
    EXPECT_GE(idles, 3);
    EXPECT_LE(idles, 20);

    plug.closeEditor();
    recorder.resetLog();
    pumpMessages(150); // the timer runs on, but a closed editor gets no idle time
    EXPECT_EQ(recorder.count(effEditIdle), 0);
    plug.unloadPlugin();
}

// The plug-in's own editor asks for another size (audioMasterSizeWindow, width in index and
// height in value): the host window keeps its place and takes that client size, the child
// window too. Without an open editor the request is refused.
TEST_F(OwnEditor, SizeWindowResizesTheEditorWhereItStands) {
    audioMasterCallback host = recorder.block->host;
    AEffect* effect = recorder.block->effect;
    EXPECT_EQ(host(effect, audioMasterSizeWindow, 400, 250, nullptr, 0.0f), 0);
    plug.openEditor(nullptr);
    HWND window = hostWindow();
    SetWindowPos(window, nullptr, 320, 240, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    EXPECT_EQ(host(effect, audioMasterSizeWindow, 400, 250, nullptr, 0.0f), 1);
    RECT outer;
    GetWindowRect(window, &outer);
    const SIZE size = expectedOuterSize(400, 250);
    EXPECT_EQ(outer.left, 320);
    EXPECT_EQ(outer.top, 240);
    EXPECT_EQ(outer.right - outer.left, size.cx);
    EXPECT_EQ(outer.bottom - outer.top, size.cy);
    RECT child;
    GetClientRect(static_cast<HWND>(plug.editorChild), &child);
    EXPECT_EQ(child.right, 400);
    EXPECT_EQ(child.bottom, 250);
    EXPECT_EQ(host(effect, audioMasterSizeWindow, 0, 250, nullptr, 0.0f), 0);
}

struct CloseRequest {
    const char* name;
    UINT message;
    WPARAM wParam;
};

class OwnEditorClose : public OwnEditor, public ::testing::WithParamInterface<CloseRequest> {};

TEST_P(OwnEditorClose, TheCloseBoxClosesTheEditorAndTheNextEditBuildsItAnew) {
    plug.prepareAudio(48000, 256); // audio runs: closing the editor must not stop the plug-in
    plug.openEditor(nullptr);
    HWND window = hostWindow();
    HWND child = static_cast<HWND>(plug.editorChild);
    ASSERT_TRUE(IsWindow(window));
    recorder.resetLog();

    PostMessageA(window, GetParam().message, GetParam().wParam, 0);
    pumpMessages();

    EXPECT_FALSE(plug.editorOpen);
    EXPECT_EQ(plug.editorWindow, nullptr);
    EXPECT_EQ(plug.editorChild, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(recorder.dispatcherOpcodes(), (std::vector<std::int32_t>{effEditClose}));
    EXPECT_TRUE(plug.pluginOn.load()); // still switched on
    EXPECT_EQ(editorClassUsers, 0);
    WNDCLASSA wc;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "VSTPWindowClass", &wc));

    recorder.resetLog();
    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    EXPECT_TRUE(IsWindow(hostWindow()));
    EXPECT_TRUE(IsWindow(static_cast<HWND>(plug.editorChild)));
    EXPECT_EQ(recorder.dispatcherOpcodes(),
              (std::vector<std::int32_t>{effEditOpen, effEditGetRect, effEditIdle}));
    RECT outer;
    GetWindowRect(hostWindow(), &outer);
    EXPECT_EQ(outer.left, 200);
    EXPECT_EQ(outer.top, 150);
}

INSTANTIATE_TEST_SUITE_P(Requests, OwnEditorClose,
                         ::testing::Values(CloseRequest{"WmClose", WM_CLOSE, 0},
                                           CloseRequest{"SystemMenuClose", WM_SYSCOMMAND,
                                                        SC_CLOSE}),
                         [](const ::testing::TestParamInfo<CloseRequest>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OwnEditor, OpeningTwiceOrOnAnEmptySlotDoesNothing) {
    plug.openEditor(nullptr);
    HWND window = hostWindow();
    recorder.resetLog();
    plug.openEditor(nullptr);
    EXPECT_EQ(hostWindow(), window);
    EXPECT_TRUE(recorder.dispatcherOpcodes().empty());
    EXPECT_EQ(editorClassUsers, 1);

    VstPlug empty{environment.services_.set, environment.windows};
    empty.openEditor(nullptr);
    EXPECT_FALSE(empty.editorOpen);
    EXPECT_EQ(empty.editorWindow, nullptr);
    empty.closeEditor(); // closed already: nothing
    EXPECT_EQ(editorClassUsers, 1);
}

TEST_F(OwnEditor, UnloadingClosesTheEditorBeforeThePlugin) {
    plug.prepareAudio(48000, 256); // switched on, so the unload switches it off
    plug.openEditor(nullptr);
    HWND window = hostWindow();
    HWND child = static_cast<HWND>(plug.editorChild);
    recorder.resetLog();

    plug.unloadPlugin();

    EXPECT_FALSE(plug.editorOpen);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(child));
    const std::vector<std::int32_t> opcodes = recorder.dispatcherOpcodes();
    const auto at = [&](std::int32_t opcode) {
        return std::find(opcodes.begin(), opcodes.end(), opcode) - opcodes.begin();
    };
    ASSERT_LT(at(effEditClose), static_cast<long>(opcodes.size()));
    ASSERT_LT(at(effClose), static_cast<long>(opcodes.size()));
    // The editor closes first, then the plug-in is switched off and closed.
    EXPECT_LT(at(effEditClose), at(effMainsChanged));
    EXPECT_LT(at(effMainsChanged), at(effClose));
    EXPECT_EQ(editorClassUsers, 0);
}

TEST_F(OwnEditor, TheEditorWindowIsOwnedByTheParentGiven) {
    HWND parent = CreateWindowExA(0, "STATIC", "rack", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsWindow(parent));
    plug.openEditor(parent);
    EXPECT_EQ(GetWindow(hostWindow(), GW_OWNER), parent);
    EXPECT_EQ(plug.editorWindow->parentWindow, parent);
    RECT outer;
    GetWindowRect(hostWindow(), &outer);
    EXPECT_EQ(outer.left, 200); // wherever the rack window is
    EXPECT_EQ(outer.top, 150);
    plug.closeEditor();
    DestroyWindow(parent);
}

// A plug-in that claims an editor but names no rectangle.
struct NoRectanglePlugin {
    static VstIntPtr VSTCALLBACK dispatch(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                          float) {
        opcodes().push_back(opcode);
        return 0;
    }
    static std::vector<std::int32_t>& opcodes() {
        static std::vector<std::int32_t> list;
        return list;
    }
};

TEST(EditorWithoutRectangle, KeepsTheWindowAsCreated) {
    EditorTestEnvironment environment;
    AEffect effect = {};
    effect.magic = kEffectMagic;
    effect.dispatcher = NoRectanglePlugin::dispatch;
    effect.flags = effFlagsHasEditor | effFlagsCanReplacing;
    VstPlug plug{environment.services_.set, environment.windows};
    std::snprintf(plug.displayName, sizeof plug.displayName, "%s", "norect");
    // The slot as a load leaves it, without a library of its own.
    plug.effect.store(&effect);
    plug.closingEffect = &effect;
    plug.gate().attach(&effect, nullptr);

    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    HWND window = plug.editorWindow->window;
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right - outer.left, 100);
    EXPECT_EQ(outer.bottom - outer.top, 100);
    RECT childRect;
    GetWindowRect(static_cast<HWND>(plug.editorChild), &childRect);
    EXPECT_EQ(childRect.right - childRect.left, 5);
    EXPECT_EQ(windowText(window), "norect");
    EXPECT_EQ(NoRectanglePlugin::opcodes(),
              (std::vector<std::int32_t>{effEditOpen, effEditGetRect, effEditIdle}));
    // The two class brushes: the child's deep teal square on the host window's black.
    pumpMessages();
    const Screenshot shot = captureClient(window);
    ASSERT_GT(shot.width, 10);
    ASSERT_GT(shot.height, 10);
    EXPECT_EQ(shot.at(2, 2), rgb(5, 48, 64));
    EXPECT_EQ(shot.at(8, 8), rgb(0, 0, 0));
    EXPECT_EQ(shot.at(shot.width - 1, shot.height - 1), rgb(0, 0, 0));

    plug.closeEditor();
    EXPECT_FALSE(IsWindow(window));
    plug.effect.store(nullptr);
    plug.closingEffect = nullptr;
    plug.gate().detach();
}

TEST(PlugEditorWindowObject, IsCreatedUntitledAtTheOriginAndCountsTheClassUsers) {
    EditorTestEnvironment environment;
    VstPlug first{environment.services_.set, environment.windows};
    VstPlug second{environment.services_.set, environment.windows};
    WNDCLASSA wc;
    ASSERT_EQ(editorClassUsers, 0);
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "VSTPWindowClass", &wc));

    // A test exe is not "Zarn.exe": the look-up gives the null instance, as in the program
    // run under another name, and the class then belongs to the executable.
    std::unique_ptr<PlugEditorWindow> a(new PlugEditorWindow(nullptr, nullptr, &first));
    EXPECT_EQ(editorClassUsers, 1);
    ASSERT_TRUE(IsWindow(a->window));
    EXPECT_EQ(windowText(a->window), "VST PlugIn");
    EXPECT_EQ(a->plug, &first);
    EXPECT_EQ(GetWindowLongPtrA(a->window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(a.get()));
    const LONG style = GetWindowLongA(a->window, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU),
              WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    RECT outer;
    GetWindowRect(a->window, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right, 100);
    EXPECT_EQ(outer.bottom, 100);
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "VSTPWindowClass", &wc));
    EXPECT_EQ(wc.lpfnWndProc, editorWindowProc);
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hCursor, nullptr);
    HBRUSH brush = wc.hbrBackground;
    LOGBRUSH brushInfo = {};
    ASSERT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    ASSERT_EQ(GetObjectA(brush, sizeof brushInfo, &brushInfo), static_cast<int>(sizeof brushInfo));
    EXPECT_EQ(brushInfo.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(brushInfo.lbColor, RGB(0, 0, 0));

    std::unique_ptr<PlugEditorWindow> b(new PlugEditorWindow(nullptr, nullptr, &second));
    EXPECT_EQ(editorClassUsers, 2);
    HWND aWindow = a->window;
    a.reset();
    EXPECT_FALSE(IsWindow(aWindow));
    EXPECT_EQ(editorClassUsers, 1);
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "VSTPWindowClass", &wc)); // still in use
    // A close request with no slot editor behind it is answered and leaves the window alone.
    EXPECT_EQ(SendMessageA(b->window, WM_CLOSE, 0, 0), 1);
    EXPECT_TRUE(IsWindow(b->window));
    b.reset();
    EXPECT_EQ(editorClassUsers, 0);
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "VSTPWindowClass", &wc));
    // The class's brush went with it, also under the null instance of the look-up.
    EXPECT_EQ(GetObjectType(brush), 0u);
}

TEST(OwnEditorsOfTwoSlots, ShareTheClassUntilTheLastCloses) {
    EditorTestEnvironment environment;
    RecorderFixture recorder("recorder_editor");
    ASSERT_NE(recorder.block, nullptr);
    VstPlug a{environment.services_.set, environment.windows};
    VstPlug b{environment.services_.set, environment.windows};
    ASSERT_NE(a.loadPlugin(recorder.path.c_str()), 0);
    ASSERT_NE(b.loadPlugin(recorder.path.c_str()), 0);
    a.openEditor(nullptr);
    b.openEditor(nullptr);
    EXPECT_EQ(editorClassUsers, 2);
    EXPECT_NE(a.editorWindow->window, b.editorWindow->window);
    PostMessageA(a.editorWindow->window, WM_CLOSE, 0, 0);
    pumpMessages();
    EXPECT_FALSE(a.editorOpen);
    EXPECT_TRUE(b.editorOpen);
    EXPECT_EQ(editorClassUsers, 1);
    EXPECT_TRUE(IsWindow(b.editorWindow->window));
    b.unloadPlugin();
    EXPECT_EQ(editorClassUsers, 0);
    a.unloadPlugin();
}

// A close asked for inside the editor's window procedure (the close box) is carried out once
// that procedure has returned: the editor and its window are still there when the message has
// been handled, and go when the posted request is. A request left over from an editor that was
// closed and opened again in the meantime closes nothing. Own and generic editors alike.
class EditorClosedFromItsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(EditorClosedFromItsWindow, ClosesOnceTheProcedureHasReturned) {
    EditorTestEnvironment environment;
    RecorderFixture recorder(GetParam());
    ASSERT_NE(recorder.block, nullptr);
    VstPlug plug{environment.services_.set, environment.windows};
    ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    HWND window = plug.editorWindow->window;

    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 1);
    EXPECT_TRUE(plug.editorOpen);
    EXPECT_TRUE(IsWindow(window));
    pumpMessages(50);
    EXPECT_FALSE(plug.editorOpen);
    EXPECT_EQ(plug.editorWindow, nullptr);
    EXPECT_EQ(plug.genericEditor, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(editorClassUsers, 0);

    // Asked twice, then closed and opened anew by the Edit button before the requests arrive.
    plug.openEditor(nullptr);
    HWND first = plug.editorWindow->window;
    SendMessageA(first, WM_CLOSE, 0, 0);
    SendMessageA(first, WM_CLOSE, 0, 0);
    plug.closeEditor();
    plug.openEditor(nullptr);
    HWND second = plug.editorWindow->window;
    pumpMessages(50);
    EXPECT_TRUE(plug.editorOpen);
    EXPECT_TRUE(IsWindow(second));
    EXPECT_EQ(plug.editorWindow->window, second);
    EXPECT_EQ(editorClassUsers, 1);
    plug.unloadPlugin();
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(editorClassUsers, 0);
    pumpMessages(20);
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorClosedFromItsWindow,
                         ::testing::Values("recorder_editor", "recorder"));

struct GenericSize {
    int params;
};

class GenericEditorWindow : public ::testing::TestWithParam<GenericSize> {};

TEST_P(GenericEditorWindow, HasA240PixelClientWith20PixelsPerParameter) {
    EditorTestEnvironment environment;
    RecorderFixture recorder("recorder");
    ASSERT_NE(recorder.block, nullptr);
    recorder.block->numParams = GetParam().params;
    VstPlug plug{environment.services_.set, environment.windows};
    ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
    ASSERT_EQ(plug.getNumParams(), GetParam().params);

    plug.openEditor(nullptr);
    ASSERT_TRUE(plug.editorOpen);
    ASSERT_NE(plug.genericEditor, nullptr);
    EXPECT_EQ(plug.editorChild, nullptr);
    HWND window = plug.editorWindow->window;
    EXPECT_EQ(windowText(window), "recorder");
    RECT outer;
    GetWindowRect(window, &outer);
    const SIZE size = expectedOuterSize(240, 20 * GetParam().params);
    EXPECT_EQ(outer.left, 200);
    EXPECT_EQ(outer.top, 150);
    EXPECT_EQ(outer.right - outer.left, size.cx);
    EXPECT_EQ(outer.bottom - outer.top, size.cy);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 20 * GetParam().params);

    recorder.resetLog();
    PostMessageA(window, WM_CLOSE, 0, 0);
    pumpMessages();
    EXPECT_FALSE(plug.editorOpen);
    EXPECT_EQ(plug.genericEditor, nullptr);
    EXPECT_FALSE(IsWindow(window));
    // A generic editor is closed without switching the plug-in off.
    EXPECT_EQ(recorder.count(effMainsChanged), 0);
    EXPECT_EQ(recorder.count(effEditClose), 0);
    EXPECT_EQ(editorClassUsers, 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, GenericEditorWindow,
                         ::testing::Values(GenericSize{0}, GenericSize{1}, GenericSize{6}));

// A broken plug-in may claim more parameters than the process can hold rows for; the editor
// must still open (with the rows it could make) and close, not take the program down. The
// counts: a size past any block, one past the largest block, one no 32-bit process can hold.
TEST(GenericEditorWindowOfABrokenPlugin, ClaimingAbsurdlyManyParametersStillOpensAndCloses) {
    EditorTestEnvironment environment;
    RecorderFixture recorder("recorder");
    ASSERT_NE(recorder.block, nullptr);
    for (const std::int32_t claimed : {0x7FFFFFFF, 40000000, 20000000}) {
        recorder.block->numParams = claimed;
        VstPlug plug{environment.services_.set, environment.windows};
        ASSERT_NE(plug.loadPlugin(recorder.path.c_str()), 0);
        ASSERT_EQ(plug.getNumParams(), claimed);
        plug.openEditor(nullptr);
        ASSERT_TRUE(plug.editorOpen) << claimed;
        GenericEditor* editor = GenericEditor::fromView(plug.genericEditor);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->paramCount, editor->rows.count());
        EXPECT_LT(editor->paramCount, claimed);
        HWND window = plug.editorWindow->window;
        ASSERT_TRUE(IsWindow(window));
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.left, 200);
        EXPECT_EQ(outer.top, 150);
        EXPECT_GE(outer.bottom, outer.top);
        pumpMessages(50); // paints whatever rows there are
        PostMessageA(window, WM_CLOSE, 0, 0);
        pumpMessages(50);
        EXPECT_FALSE(plug.editorOpen);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(editorClassUsers, 0);
        plug.unloadPlugin();
    }
}

} // namespace
