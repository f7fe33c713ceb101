// The rack window procedure and its RackView inside one process: the log and its selection,
// "Clear", the "X" mute toggles, the pair combos, the Setup dialogs and the close box.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "app/LiveControl.h"
#include "app/win32/RackUi.h"
#include "app/win32/RackWindow.h"
#include "app/win32/SlotPanel.h"
#include "audio/RackState.h"
#include "audio/RackView.h"
#include "audio/StatusLog.h"
#include "catalogue/PlugCatalogue.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "midi/VirtualMidiInput.h"
#include "platform/Services.h"
#include "resources/resource.h"
#include "support/TestServices.h"

namespace {

// Drives real rack windows on the test's own thread by sending them the messages a user's clicks
// would cause, then reads the effect back from the RackState, the controls and the recorded MIDI
// calls. The fixture links both directions: the window is created with a pointer to the RackUi,
// and the rack is given the window and its view so that log lines can reach them. Only the
// cancelling of file dialogs runs on a second thread.
class RackWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The RackUi pointer reaches the procedure as the lParam of WM_INITDIALOG. The window is
        // destroyed in TearDown, before the members it works on.
        window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK), nullptr,
                                    rackWindowProc, reinterpret_cast<LPARAM>(&ui));
        ASSERT_NE(window, nullptr);
        rack.mainWindow = window;
        rack.view = &ui.view;
    }
    void TearDown() override {
        // The rack lets go of the view and window first, so nothing that runs during the
        // destruction can reach them through the rack.
        rack.view = nullptr;
        rack.mainWindow = nullptr;
        DestroyWindow(window);
    }

    HWND control(int id) { return GetDlgItem(window, id); }
    // Sends the notification a control would send its parent: id in the low word, code in the high
    // word, control handle in lParam. The control itself is not operated, so a selection has to be
    // set beforehand.
    void command(int id, int notification) {
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, notification),
                     reinterpret_cast<LPARAM>(control(id)));
    }
    int logCount() {
        return static_cast<int>(SendMessageA(control(IDC_MESSAGES), LB_GETCOUNT, 0, 0));
    }
    int logSelection() {
        return static_cast<int>(SendMessageA(control(IDC_MESSAGES), LB_GETCURSEL, 0, 0));
    }
    std::string logLine(int i) {
        // LB_GETTEXT takes no buffer size, so the lines read here must be shorter than 256
        // characters.
        char text[256] = {};
        SendMessageA(control(IDC_MESSAGES), LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(text));
        return text;
    }
    bool pressed(int id) { return SendMessageA(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    TestServices testServices;
    RackState rack;
    PlugCatalogue catalogue;
    LiveControl live;
    // Built from the four members above, so it has to stay declared below them.
    RackUi ui{rack, live, testServices.set, catalogue};
    HWND window = nullptr;
};

TEST_F(RackWindowTest, StatusLogAppendsAndSelectsTheNewestLineEvenWhenAnOlderOneMatches) {
    StatusLog(rack, "ASIO config changing");
    StatusLog(rack, "ASIO Started");
    EXPECT_EQ(logSelection(), 1);
    // The same text again, and a line that an older one begins with: the new one is selected.
    StatusLog(rack, "ASIO config changing");
    EXPECT_EQ(logSelection(), 2);
    // All three older lines begin with "ASIO", so a prefix search such as LB_SELECTSTRING could
    // land on one of them; the newest line is index 3.
    StatusLog(rack, "ASIO");
    ASSERT_EQ(logCount(), 4);
    EXPECT_EQ(logSelection(), 3);
    EXPECT_EQ(logLine(0), "ASIO config changing");
    EXPECT_EQ(logLine(3), "ASIO");
}

TEST_F(RackWindowTest, ClearEmptiesTheLogAndTheNextLineBecomesTheFirstAndSelected) {
    StatusLog(rack, "one");
    StatusLog(rack, "two");
    command(IDC_CLEAR, BN_CLICKED);
    EXPECT_EQ(logCount(), 0);
    StatusLog(rack, "three");
    ASSERT_EQ(logCount(), 1);
    EXPECT_EQ(logLine(0), "three");
    EXPECT_EQ(logSelection(), 0);
}

TEST_F(RackWindowTest, EachMuteToggleFlipsItsChainAndStaysInStep) {
    const int ids[kChainCount] = {IDC_MUTE_0, IDC_MUTE_1, IDC_MUTE_2, IDC_MUTE_3};
    for (int k = 0; k < kChainCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(pressed(ids[k]));
        // BM_CLICK goes through the button, which flips its own mark and then notifies the window,
        // so the mark and the flag are changed by different hands and must still agree.
        SendMessageA(control(ids[k]), BM_CLICK, 0, 0);
        EXPECT_EQ(rack.chainInputMuted[k].load(), 1);
        EXPECT_TRUE(pressed(ids[k]));
        for (int other = 0; other < kChainCount; ++other) {
            if (other != k) {
                EXPECT_EQ(rack.chainInputMuted[other].load(), 0);
            }
        }
        // The second click also leaves the flag at 0 again, which the next round's check of the
        // other chains relies on.
        SendMessageA(control(ids[k]), BM_CLICK, 0, 0);
        EXPECT_EQ(rack.chainInputMuted[k].load(), 0);
        EXPECT_FALSE(pressed(ids[k]));
    }
    // A command that comes without a click still keeps the look and the flag together.
    command(IDC_MUTE_2, BN_CLICKED);
    EXPECT_EQ(rack.chainInputMuted[2].load(), 1);
    // No click flipped the button this time, so the mark can only have been set by the handling of
    // the command.
    EXPECT_TRUE(pressed(IDC_MUTE_2));
}

// Each window works on the rack it was created with: a second rack's window, log and mute
// toggles are its own, and a window created without a rack takes commands without effect.
TEST_F(RackWindowTest, EachWindowDrivesTheRackItWasCreatedWith) {
    RackState otherRack;
    LiveControl otherLive;
    RackUi otherUi{otherRack, otherLive, testServices.set, catalogue};
    HWND other = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK), nullptr,
                                    rackWindowProc, reinterpret_cast<LPARAM>(&otherUi));
    ASSERT_NE(other, nullptr);
    otherRack.mainWindow = other;
    otherRack.view = &otherUi.view;
    HWND bare = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK), nullptr,
                                   rackWindowProc, 0);
    ASSERT_NE(bare, nullptr);

    // The two windows get different toggles, 1 and 2, so a flag set in the wrong rack tells which
    // window it came from.
    SendMessageA(GetDlgItem(other, IDC_MUTE_1), BM_CLICK, 0, 0);
    StatusLog(otherRack, "other");
    SendMessageA(GetDlgItem(bare, IDC_MUTE_2), BM_CLICK, 0, 0);
    SendMessageA(bare, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(bare, IDC_START_STOP)));

    EXPECT_EQ(otherRack.chainInputMuted[1].load(), 1);
    EXPECT_EQ(otherRack.chainInputMuted[2].load(), 0) << "the bare window reached a rack";
    EXPECT_EQ(SendMessageA(GetDlgItem(other, IDC_MESSAGES), LB_GETCOUNT, 0, 0), 1);
    for (int k = 0; k < kChainCount; ++k)
        EXPECT_EQ(rack.chainInputMuted[k].load(), 0) << k;
    EXPECT_EQ(logCount(), 0);
    EXPECT_FALSE(pressed(IDC_MUTE_1));
    EXPECT_FALSE(rack.audioRunning.load());
    EXPECT_TRUE(testServices.boxes.boxes().empty());

    // The same order as in TearDown: links cut first, then the windows destroyed while the local
    // rack and RackUi still exist.
    otherRack.view = nullptr;
    otherRack.mainWindow = nullptr;
    DestroyWindow(bare);
    DestroyWindow(other);
}

TEST_F(RackWindowTest, PairCombosSetTheirChainsPair) {
    RackView& view = ui.view;
    // Starts from empty lists, so the counts below are exactly the names added here; each name
    // goes into all four combos of its kind.
    view.clearPairCombos();
    for (const char* name : {"In 1", "In 3", "In 5", "In 7"})
        view.addInputPairEntry(name);
    view.addOutputPairEntry("Out 1");
    view.addOutputPairEntry("Out 3");
    const int inputs[kChainCount] = {IDC_INPUT_PAIR_0, IDC_INPUT_PAIR_1, IDC_INPUT_PAIR_2,
                                     IDC_INPUT_PAIR_3};
    const int outputs[kChainCount] = {IDC_OUTPUT_PAIR_0, IDC_OUTPUT_PAIR_1, IDC_OUTPUT_PAIR_2,
                                      IDC_OUTPUT_PAIR_3};
    for (int k = 0; k < kChainCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(SendMessageA(control(inputs[k]), CB_GETCOUNT, 0, 0), 4);
        EXPECT_EQ(SendMessageA(control(outputs[k]), CB_GETCOUNT, 0, 0), 2);
        // CB_SETCURSEL sends no notification, so the command follows by hand. Inputs run backwards
        // (chain 0 picks 3, chain 3 picks 0) and outputs alternate 0, 1, 0, 1, so a combo tied to
        // the wrong input chain shows.
        SendMessageA(control(inputs[k]), CB_SETCURSEL, static_cast<WPARAM>(3 - k), 0);
        command(inputs[k], CBN_SELCHANGE);
        SendMessageA(control(outputs[k]), CB_SETCURSEL, static_cast<WPARAM>(k % 2), 0);
        command(outputs[k], CBN_SELCHANGE);
    }
    // Checked after all combos are set, so a later one overwriting an earlier chain is caught.
    for (int k = 0; k < kChainCount; ++k) {
        EXPECT_EQ(rack.chainInputPair[k].load(), 3 - k);
        EXPECT_EQ(rack.chainOutputPair[k].load(), k % 2);
    }
    view.selectInputPair(1, 2);
    EXPECT_EQ(SendMessageA(control(IDC_INPUT_PAIR_1), CB_GETCURSEL, 0, 0), 2);
    // Other notifications of a pair combo (opening its list) leave the pair alone.
    SendMessageA(control(IDC_INPUT_PAIR_0), CB_SETCURSEL, 0, 0);
    command(IDC_INPUT_PAIR_0, CBN_DROPDOWN);
    // The combo now shows entry 0, but the chain keeps the 3 - 0 = 3 it was given in the loop.
    EXPECT_EQ(rack.chainInputPair[0].load(), 3);
}

// Presses Cancel in the file dialog of this title once it shows, from a thread of its own:
// the dialog runs its modal loop on the test's thread.
std::thread cancelDialogWhenShown(const char* title) {
    // The thread holds the pointer and not a copy of the text, so the title must outlive it, as a
    // string literal does.
    return std::thread([title] {
        // Up to 500 tries 20 ms apart, about ten seconds, after which the thread ends without
        // having found the dialog.
        for (int i = 0; i < 500; ++i) {
            HWND dialog = FindWindowA("#32770", title);
            if (dialog && IsWindowVisible(dialog)) {
                // Posted rather than sent, so the dialog's own loop handles it and this thread
                // does not wait for the result.
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                return;
            }
            Sleep(20);
        }
    });
}

TEST_F(RackWindowTest, CancellingTheSetupDialogsChangesNothing) {
    StatusLog(rack, "before");
    rack.chainInputPair[1].store(1);
    struct Button {
        int id;
        const char* title;
    };
    for (const Button& b : {Button{IDC_SETUP_LOAD, "Load Rack Setup..."},
                            Button{IDC_SETUP_SAVE, "Save Rack Setup..."}}) {
        SCOPED_TRACE(b.title);
        // Has to be started before the command, which does not return while the dialog is open.
        std::thread canceller = cancelDialogWhenShown(b.title);
        command(b.id, BN_CLICKED); // returns once the dialog has closed
        canceller.join();
    }
    EXPECT_EQ(logCount(), 1);
    EXPECT_EQ(rack.chainInputPair[1].load(), 1);
    EXPECT_EQ(rack.driverIndex, -1);
    for (const auto& m : rack.chainInputMuted)
        EXPECT_EQ(m.load(), 0);
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

// What a restored setup shows through the view: the mute looks and the MIDI list selection.
TEST_F(RackWindowTest, TheViewShowsRestoredMutesAndMidiPorts) {
    VirtualMidiInput midi({{"Keys In"}, {"Pads In"}, {"Ribbon"}});
    testServices.set.use(midi);
    fillMidiPortList(ui);
    ui.view.showChainMuted(2, true);
    ui.view.setMidiListSelected(2, true);
    ui.view.setMidiListSelected(0, true);
    // Selecting and then deselecting port 0 leaves port 2 as the only selection, so the count
    // below is 1.
    ui.view.setMidiListSelected(0, false);
    // The virtual input is local to the test while the services belong to the fixture, so they are
    // pointed away from it before it goes.
    testServices.set.use(nullServices().midi());
    for (int k = 0; k < kChainCount; ++k)
        EXPECT_EQ(pressed(IDC_MUTE_0 + k), k == 2) << k;
    EXPECT_EQ(SendMessageA(control(IDC_MIDI_LIST), LB_GETSELCOUNT, 0, 0), 1);
    // LB_GETSEL gives 0 for an unselected line and a negative value for an error; this rejects
    // both.
    EXPECT_GT(SendMessageA(control(IDC_MIDI_LIST), LB_GETSEL, 2, 0), 0);
}

TEST_F(RackWindowTest, TheMidiListShowsEveryPortAndEachClickReopensTheSelectedSet) {
    VirtualMidiInput midi({{"Keys In"}, {"Pads In"}, {"Ribbon"}});
    testServices.set.use(midi);
    HWND panels[kSlotCount];
    VstPlug plug(testServices.set);
    for (int i = 0; i < kSlotCount; ++i) {
        panels[i] = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SLOT),
                                       window, slotPanelProc, reinterpret_cast<LPARAM>(&ui));
        rack.slotPanels[i] = panels[i];
    }
    // The plug is tied to panel 6 from both sides: by its slot index and by its pointer in the
    // panel's user data.
    plug.slotIndex = 6;
    SetWindowLongPtrA(panels[6], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&plug));

    fillMidiPortList(ui);
    HWND list = control(IDC_MIDI_LIST);
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    char name[64] = {};
    SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(name));
    EXPECT_STREQ(name, "Pads In");
    EXPECT_EQ(SendMessageA(list, LB_GETSELCOUNT, 0, 0), 0);

    SendMessageA(list, LB_SETSEL, TRUE, 1);
    command(IDC_MIDI_LIST, LBN_SELCHANGE);
    EXPECT_EQ(midi.calls(), (std::vector<std::string>{"open 1", "start 1"}));
    HWND slotCombo = GetDlgItem(panels[6], IDC_SLOT_MIDI);
    // Each open port adds 16 entries, one per channel, so one port gives 16 and two give 32.
    EXPECT_EQ(SendMessageA(slotCombo, CB_GETCOUNT, 0, 0), 16);

    midi.clearCalls();
    SendMessageA(list, LB_SETSEL, TRUE, 2);
    command(IDC_MIDI_LIST, LBN_SELCHANGE);
    // The old set is stopped and closed completely before the new one is opened in list order, so
    // port 1 is reopened though it stayed selected.
    EXPECT_EQ(midi.calls(), (std::vector<std::string>{"stop 1", "close 1", "open 1", "start 1",
                                                      "open 2", "start 2"}));
    EXPECT_EQ(SendMessageA(slotCombo, CB_GETCOUNT, 0, 0), 32);

    // The slot listens to the second selected port, channel 3.
    SendMessageA(slotCombo, CB_SETCURSEL, 16 + 2, 0);
    SendMessageA(panels[6], WM_COMMAND, MAKEWPARAM(IDC_SLOT_MIDI, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(slotCombo));
    // Entry 18 lies in the second block of 16: 18 / 16 = 1 is the second selected port, which is
    // device 2, and 18 % 16 = 2 is channel 3 counted from zero.
    EXPECT_EQ(rack.midiRoutes[6].selection.load(), 18);
    EXPECT_EQ(rack.midiRoutes[6].channel.load(), 2);
    EXPECT_EQ(rack.midiRoutes[6].port.load(), midi.handleOf(2));

    // The ports are closed while the virtual input is still in use, and the panels go before the
    // plug that panel 6 points to.
    closeMidiPorts(rack, live.midi, testServices.set);
    for (int i = 0; i < kSlotCount; ++i) {
        DestroyWindow(panels[i]);
        rack.slotPanels[i] = nullptr;
    }
    testServices.set.use(nullServices().midi());
}

// Takes the thread's waiting messages, dispatching all but the quit message; true when the
// quit message was among them. Bounded, since a window keeps asking to be painted.
bool takeMessagesSawQuit() {
    bool quit = false;
    MSG m;
    for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        // The loop goes on after a quit message, so that the rest of the queue is emptied too.
        if (m.message == WM_QUIT)
            quit = true;
        else
            DispatchMessageA(&m);
    }
    return quit;
}

TEST_F(RackWindowTest, CloseBoxPostsQuitAndLeavesTheWindowToTheShutdown) {
    // Empties the queue first and shows that creating the window posted no quit.
    EXPECT_FALSE(takeMessagesSawQuit());
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    // Also takes the quit message off the thread's queue, where it would end the message loop of a
    // later test.
    EXPECT_TRUE(takeMessagesSawQuit());
}

} // namespace
