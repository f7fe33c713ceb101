// The slot panel procedure inside one process, on real panels built from template 135 with
// real VstPlug slots: the plug-in menu and program list, program choice and renaming at each
// keystroke, bypass, the editor button, and a panel without its slot.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/LiveControl.h"
#include "app/win32/RackUi.h"
#include "app/win32/RackWindow.h"
#include "app/win32/SlotPanel.h"
#include "audio/RackState.h"
#include "catalogue/PlugCatalogue.h"
#include "host/EditorHost.h"
#include "host/PluginChooser.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/Win32EditorHost.h"
#include "platform/Services.h"
#include "platform/win32/Win32Services.h"
#include "resources/resource.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

// Plays the plug-in menu: loads the path it was given, or is dismissed when it has none.
class ChoosingMenu final : public PluginChooser {
  public:
    std::string choice;
    int shown = 0;
    int showPluginMenu(VstPlug& plug) override {
        ++shown;
        return choice.empty() ? 0 : plug.loadPlugin(choice.c_str());
    }
};

class SlotPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testServices.set.use(win32FaultGuard());
        rackWindow = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK),
                                        nullptr, rackWindowProc, reinterpret_cast<LPARAM>(&ui));
        ASSERT_NE(rackWindow, nullptr);
        rack.mainWindow = rackWindow;
        panel = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SLOT),
                                   rackWindow, slotPanelProc, reinterpret_cast<LPARAM>(&ui));
        ASSERT_NE(panel, nullptr);
        plug = std::make_unique<VstPlug>(testServices.set, windows);
        plug->slotIndex = 5;
        SetWindowLongPtrA(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(plug.get()));
    }
    void TearDown() override {
        DestroyWindow(panel);
        plug.reset();
        DestroyWindow(rackWindow);
        rack.mainWindow = nullptr;
    }

    HWND control(int id) { return GetDlgItem(panel, id); }
    void command(int id, int notification = BN_CLICKED) {
        SendMessageA(panel, WM_COMMAND, MAKEWPARAM(id, notification),
                     reinterpret_cast<LPARAM>(control(id)));
    }
    std::string text(int id) {
        char t[300] = {};
        GetWindowTextA(control(id), t, sizeof t);
        return t;
    }
    std::vector<std::string> programEntries() {
        std::vector<std::string> entries;
        const LRESULT n = SendMessageA(control(IDC_PROGRAMS), CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char t[300] = {};
            SendMessageA(control(IDC_PROGRAMS), CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(t));
            entries.emplace_back(t);
        }
        return entries;
    }
    bool pressed(int id) { return SendMessageA(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void type(const std::string& keys) {
        HWND edit = GetWindow(control(IDC_PROGRAMS), GW_CHILD);
        for (char c : keys)
            SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
    }

    TestServices testServices;
    RackState rack;
    PlugCatalogue catalogue;
    LiveControl live;
    RackUi ui{rack, live, testServices.set, catalogue};
    ChoosingMenu menu;
    GenericEditorLook look;
    std::unique_ptr<EditorHost> editors = makeWin32EditorHost(look);
    SlotWindows windows{editors.get(), &menu};
    HWND rackWindow = nullptr;
    HWND panel = nullptr;
    std::unique_ptr<VstPlug> plug;
};

TEST_F(SlotPanelTest, DismissingTheMenuOnAnEmptySlotKeepsOfferingALoad) {
    command(IDC_LOAD_PLUG);
    EXPECT_EQ(menu.shown, 1);
    EXPECT_EQ(text(IDC_LOAD_PLUG), "Load Plug...");
    EXPECT_TRUE(programEntries().empty());
}

// A library that does not load takes the slot's old plug-in with it: the button and the
// program list say so instead of showing the old plug-in over an empty slot.
TEST_F(SlotPanelTest, AFailedLoadShowsAnEmptySlot) {
    RecorderLibrary recorder("eight_programs");
    menu.choice = recorder.path();
    command(IDC_LOAD_PLUG);
    ASSERT_EQ(text(IDC_LOAD_PLUG), "eight_programs");
    menu.choice = pluginPath("no_entry");
    command(IDC_LOAD_PLUG);
    EXPECT_EQ(text(IDC_LOAD_PLUG), "Load Plug...");
    EXPECT_TRUE(programEntries().empty());
    EXPECT_EQ(testServices.boxes.boxes().size(), 1u);
}

// The plug-in renamed its programs and said so (audioMasterUpdateDisplay): within the panel's
// look-up period the list shows the new names, on the program that is current.
TEST_F(SlotPanelTest, TheProgramListFollowsAPluginThatRenamedItsPrograms) {
    RecorderLibrary recorder("eight_programs");
    menu.choice = recorder.path();
    command(IDC_LOAD_PLUG);
    plug->setProgram(4);
    std::snprintf(recorder.control().programNames[6], kRecorderNameBytes, "Renamed Inside");
    recorder.control().host(recorder.control().effect, audioMasterUpdateDisplay, 0, 0, nullptr,
                            0.0f);
    plug->takeDisplayChange(); // the slot's idle timer, here called by hand
    for (int i = 0; i < 50 && programEntries()[6] != "Renamed Inside"; ++i) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(20);
    }
    EXPECT_EQ(programEntries()[6], "Renamed Inside");
    EXPECT_EQ(programEntries()[0], kEightProgramNames[0]);
    EXPECT_EQ(SendMessageA(control(IDC_PROGRAMS), CB_GETCURSEL, 0, 0), 4);
    EXPECT_EQ(plug->getProgram(), 4);
}

TEST_F(SlotPanelTest, LoadingFillsEveryProgramNameAndEndsOnProgramZero) {
    RecorderLibrary recorder("eight_programs");
    ASSERT_TRUE(recorder.valid());
    menu.choice = recorder.path();
    command(IDC_LOAD_PLUG);
    EXPECT_EQ(text(IDC_LOAD_PLUG), "eight_programs");
    std::vector<std::string> expected(std::begin(kEightProgramNames), std::end(kEightProgramNames));
    EXPECT_EQ(programEntries(), expected);
    EXPECT_EQ(SendMessageA(control(IDC_PROGRAMS), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(plug->getProgram(), 0);
    // The list was read by switching through every program once, then back to the first.
    std::vector<std::int64_t> switched;
    for (const RecorderCall& c : recorder.callsOf(kRecordDispatcher, effSetProgram))
        switched.push_back(c.value);
    ASSERT_GE(switched.size(), 9u);
    const std::vector<std::int64_t> tail(switched.end() - 9, switched.end());
    EXPECT_EQ(tail, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 0}));

    // Dismissing the menu afterwards keeps the plug-in and lists its programs again.
    menu.choice.clear();
    command(IDC_LOAD_PLUG);
    EXPECT_EQ(text(IDC_LOAD_PLUG), "eight_programs");
    EXPECT_EQ(programEntries().size(), 8u);
}

TEST_F(SlotPanelTest, ChoosingAProgramSelectsItAndTypingRenamesItAtEachKeystroke) {
    RecorderLibrary recorder("eight_programs");
    ASSERT_TRUE(recorder.valid());
    menu.choice = recorder.path();
    command(IDC_LOAD_PLUG);
    SendMessageA(control(IDC_PROGRAMS), CB_SETCURSEL, 3, 0);
    command(IDC_PROGRAMS, CBN_SELCHANGE);
    EXPECT_EQ(plug->getProgram(), 3);

    recorder.resetLog();
    SendMessageA(GetWindow(control(IDC_PROGRAMS), GW_CHILD), EM_SETSEL, 0, -1);
    type("Ax7");
    std::vector<std::string> names;
    for (const RecorderCall& c : recorder.callsOf(kRecordDispatcher, effSetProgramName))
        names.emplace_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Ax", "Ax7"}));
    EXPECT_EQ(plug->getProgram(), 3);
    char name[128] = {};
    plug->getProgramName(3, name);
    EXPECT_STREQ(name, "Ax7");
    // The list keeps the names it was filled with.
    EXPECT_EQ(programEntries()[3], kEightProgramNames[3]);

    // Text longer than 63 characters is cut.
    const std::string longName(80, 'n');
    SetWindowTextA(control(IDC_PROGRAMS), longName.c_str());
    recorder.resetLog();
    command(IDC_PROGRAMS, CBN_EDITCHANGE);
    const auto renames = recorder.callsOf(kRecordDispatcher, effSetProgramName);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_LE(std::string(renames[0].text).size(), 63u);
}

TEST_F(SlotPanelTest, BypassClickedTwiceReturnsToReleasedAndFalse) {
    command(IDC_BYPASS);
    EXPECT_TRUE(plug->bypassed.load());
    EXPECT_TRUE(pressed(IDC_BYPASS));
    command(IDC_BYPASS);
    EXPECT_FALSE(plug->bypassed.load());
    EXPECT_FALSE(pressed(IDC_BYPASS));
    // A real click (the check box does not flip itself) lands in the same place.
    SendMessageA(control(IDC_BYPASS), BM_CLICK, 0, 0);
    EXPECT_TRUE(plug->bypassed.load());
    EXPECT_TRUE(pressed(IDC_BYPASS));
}

TEST_F(SlotPanelTest, EditOpensAndClosesTheEditorAndShowsWhatItDid) {
    RecorderLibrary recorder("eight_programs");
    ASSERT_TRUE(recorder.valid());
    menu.choice = recorder.path();
    command(IDC_LOAD_PLUG);
    command(IDC_EDIT);
    EXPECT_TRUE(plug->editorOpen);
    EXPECT_TRUE(pressed(IDC_EDIT));
    command(IDC_EDIT);
    EXPECT_FALSE(plug->editorOpen);
    EXPECT_FALSE(pressed(IDC_EDIT));
}

TEST_F(SlotPanelTest, APanelWithoutItsSlotIgnoresEveryCommand) {
    SetWindowLongPtrA(panel, GWLP_USERDATA, 0);
    for (int id : {IDC_LOAD_PLUG, IDC_EDIT, IDC_SLOT_MIDI, IDC_PROGRAMS, IDC_BYPASS})
        command(id);
    EXPECT_EQ(menu.shown, 0);
    EXPECT_EQ(text(IDC_LOAD_PLUG), "Load Plug...");
    EXPECT_FALSE(pressed(IDC_BYPASS));
    EXPECT_FALSE(plug->bypassed.load());
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

} // namespace
