// The rack window procedure: routing, driver, MIDI port, Setup and log commands, the two lists
// filled at start-up, and the RackView over the real controls. User-interface thread only.
#include "app/win32/RackWindow.h"

#include "app/LiveControl.h"
#include "app/win32/RackUi.h"
#include "app/win32/SetupFileDialogs.h"
#include "app/win32/SlotPanel.h"
#include "audio/DriverControl.h"
#include "audio/RackState.h"
#include "audio/RackView.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "platform/AsioDriverList.h"
#include "platform/MidiInput.h"
#include "platform/Services.h"
#include "platform/win32/WidePaths.h"
#include "resources/resource.h"

namespace {

// Per chain: input pair combo, mute toggle, output pair combo.
const int kInputPairIds[kChainCount] = {IDC_INPUT_PAIR_0, IDC_INPUT_PAIR_1, IDC_INPUT_PAIR_2,
                                        IDC_INPUT_PAIR_3};
const int kMuteIds[kChainCount] = {IDC_MUTE_0, IDC_MUTE_1, IDC_MUTE_2, IDC_MUTE_3};
const int kOutputPairIds[kChainCount] = {IDC_OUTPUT_PAIR_0, IDC_OUTPUT_PAIR_1, IDC_OUTPUT_PAIR_2,
                                         IDC_OUTPUT_PAIR_3};

// The position in a table is the chain number, so the three tables must list their controls in the
// same chain order: IDC_MUTE_2 gives 2. An ID not in the table gives -1.
int chainOf(const int (&ids)[kChainCount], int id) {
    for (int k = 0; k < kChainCount; ++k)
        if (ids[k] == id)
            return k;
    return -1;
}

int comboSelection(HWND window, int id) {
    // CB_ERR (-1) when the combo has no selection; the value is passed on unchanged.
    return static_cast<int>(SendDlgItemMessageA(window, id, CB_GETCURSEL, 0, 0));
}

// The toggle is an automatic check box, so a click has already flipped its look; setting it
// from the flag keeps the two in step even for a command that came without a click.
void toggleMute(HWND window, RackState& rack, int chain) {
    const std::int32_t muted = rack.chainInputMuted[chain].load() ? 0 : 1;
    rack.chainInputMuted[chain].store(muted);
    SendDlgItemMessageA(window, kMuteIds[chain], BM_SETCHECK, muted ? BST_CHECKED : BST_UNCHECKED,
                        0);
}

// An ID is looked up in the per-chain tables first and reaches the switch only when it is in none
// of them.
void onCommand(HWND window, RackUi& ui, int id, int notification) {
    RackState& rack = ui.rack;
    const int inputChain = chainOf(kInputPairIds, id);
    const int outputChain = chainOf(kOutputPairIds, id);
    const int muteChain = chainOf(kMuteIds, id);
    if (muteChain >= 0) {
        toggleMute(window, rack, muteChain);
    } else if (inputChain >= 0) {
        // A combo also reports focus changes and its list opening or closing under the same ID;
        // only a choice by the user is stored. CB_SETCURSEL sends no CBN_SELCHANGE, so the view's
        // select calls do not come back through here.
        if (notification == CBN_SELCHANGE)
            rack.chainInputPair[inputChain].store(comboSelection(window, id));
    } else if (outputChain >= 0) {
        if (notification == CBN_SELCHANGE)
            rack.chainOutputPair[outputChain].store(comboSelection(window, id));
    } else {
        switch (id) {
        case IDC_MIDI_LIST:
            // Sent for the user's clicks only: LB_SETSEL, as in setMidiListSelected(), raises no
            // notification and so does not reconfigure MIDI by itself.
            if (notification == LBN_SELCHANGE)
                reconfigureMidi(rack, ui.liveControl.midi, ui.services);
            break;
        case IDC_SETUP_LOAD:
            loadSetupFromDialog(rack, ui.liveControl, ui.services, ui.catalogue);
            break;
        case IDC_SETUP_SAVE:
            saveSetupFromDialog(rack, ui.liveControl, ui.services);
            break;
        case IDC_CLEAR:
            SendDlgItemMessageA(window, IDC_MESSAGES, LB_RESETCONTENT, 0, 0);
            break;
        case IDC_DRIVER_LIST:
            if (notification == CBN_SELCHANGE)
                changeDriver(rack, ui.services);
            break;
        case IDC_CONTROL_PANEL:
            showDriverPanel(rack, ui.services);
            break;
        case IDC_START_STOP:
            // The running flag decides, not the look of the button, so the command fits the
            // audio's real state even when something else has started or stopped it.
            if (rack.audioRunning.load())
                stopAudio(rack);
            else
                startAudio(rack, ui.services);
            break;
        default:
            break;
        }
    }
}

} // namespace

// --- The view over the window's controls -----------------------------------------------

HWND Win32RackView::control(int id) const {
    // The window handle is read from the rack at each call, because the view is built before the
    // rack window is created.
    return GetDlgItem(static_cast<HWND>(rack_.mainWindow), id);
}

HWND Win32RackView::slotPanel(int slot) const {
    // An index outside 0 to kSlotCount - 1 gives null, which callers can test instead of checking
    // the range themselves.
    return slot >= 0 && slot < kSlotCount ? static_cast<HWND>(rack_.slotPanels[slot]) : nullptr;
}

HWND Win32RackView::slotMidiCombo(int slot) const {
    HWND panel = slotPanel(slot);
    return panel ? GetDlgItem(panel, IDC_SLOT_MIDI) : nullptr;
}

void Win32RackView::addToAll(const int (&ids)[kChainCount], const char* text) const {
    for (int id : ids)
        SendMessageA(control(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void Win32RackView::statusLog(const char* text) {
    HWND list = control(IDC_MESSAGES);
    // Without the list control there is nowhere to show the line, and it is dropped.
    if (!list)
        return;
    // The log's text is UTF-8 (it names paths): the list takes it wide.
    const std::wstring wide = widePath(text);
    const LRESULT line =
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    // LB_ERR and LB_ERRSPACE are negative: nothing was added, so there is no line to select. For
    // the first line, index 0, the search start below is -1, which makes the list box search from
    // its top. Selecting the line also scrolls it into view.
    if (line < 0)
        return;
    // The search begins after the given index, so start just before the new line: it finds
    // the new line itself even when an older line has the same text.
    SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(line - 1),
                 reinterpret_cast<LPARAM>(wide.c_str()));
}

int Win32RackView::midiListCount() {
    return static_cast<int>(SendMessageA(control(IDC_MIDI_LIST), LB_GETCOUNT, 0, 0));
}

int Win32RackView::midiListSelectedCount() {
    const LRESULT n = SendMessageA(control(IDC_MIDI_LIST), LB_GETSELCOUNT, 0, 0);
    // A list box that does not allow multiple selection answers LB_ERR, which counts as none
    // selected.
    return n < 0 ? 0 : static_cast<int>(n);
}

bool Win32RackView::midiListIsSelected(int index) {
    // LB_GETSEL is positive for a selected entry, 0 for an unselected one and LB_ERR (-1) for a
    // bad index, so a plain non-zero test would take a bad index for a selected port.
    return SendMessageA(control(IDC_MIDI_LIST), LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void Win32RackView::clearSlotMidiCombo(int slot) {
    SendMessageA(slotMidiCombo(slot), CB_RESETCONTENT, 0, 0);
}

void Win32RackView::addSlotMidiEntry(int slot, const char* text) {
    SendMessageA(slotMidiCombo(slot), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void Win32RackView::setSlotMidiSelection(int slot, int selection) {
    // The selection is the entry's position in the order added; -1 clears it.
    SendMessageA(slotMidiCombo(slot), CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void Win32RackView::refreshSlotPanel(int slot) {
    // createSlots() records a slot's panel before its plug, so a refresh that comes while the rack
    // is being built stops here for slots not made yet.
    if (slot < 0 || slot >= kSlotCount || !rack_.slotPlugs[slot])
        return;
    HWND panel = slotPanel(slot);
    const VstPlug& plug = *rack_.slotPlugs[slot];
    // An empty name means the button shows its invitation to load instead.
    SetDlgItemTextW(panel, IDC_LOAD_PLUG,
                    widePath(plug.displayName[0] ? plug.displayName : "Load Plug...").c_str());
    // The toggle is set from the plug's own flag, so it also follows an editor opened or closed by
    // other means. BM_SETCHECK sends no click and does not itself open or close an editor.
    SendDlgItemMessageA(panel, IDC_EDIT, BM_SETCHECK, plug.editorOpen ? BST_CHECKED : BST_UNCHECKED,
                        0);
}

void Win32RackView::selectSlotProgram(int slot, int program) {
    if (HWND panel = slotPanel(slot))
        SendDlgItemMessageA(panel, IDC_PROGRAMS, CB_SETCURSEL, static_cast<WPARAM>(program), 0);
}

int Win32RackView::driverListSelection() {
    return comboSelection(static_cast<HWND>(rack_.mainWindow), IDC_DRIVER_LIST);
}

void Win32RackView::clearPairCombos() {
    // The add calls only append, so both combos of each chain are emptied before a new set of
    // pairs is filled in.
    for (int k = 0; k < kChainCount; ++k) {
        SendMessageA(control(kInputPairIds[k]), CB_RESETCONTENT, 0, 0);
        SendMessageA(control(kOutputPairIds[k]), CB_RESETCONTENT, 0, 0);
    }
}

void Win32RackView::addInputPairEntry(const char* text) {
    // Each chain's combo gets the same entries in the same order, so a pair number means the same
    // pair on all chains.
    addToAll(kInputPairIds, text);
}

void Win32RackView::addOutputPairEntry(const char* text) {
    addToAll(kOutputPairIds, text);
}

void Win32RackView::selectInputPair(int chain, int pair) {
    // `chain` indexes the table unchecked and must be 0 to kChainCount - 1. A pair number past the
    // last entry leaves the combo with no selection. Only the control changes: the rack's
    // chainInputPair is the caller's to set.
    SendMessageA(control(kInputPairIds[chain]), CB_SETCURSEL, static_cast<WPARAM>(pair), 0);
}

void Win32RackView::selectOutputPair(int chain, int pair) {
    SendMessageA(control(kOutputPairIds[chain]), CB_SETCURSEL, static_cast<WPARAM>(pair), 0);
}

void Win32RackView::selectDriverEntry(int index) {
    SendMessageA(control(IDC_DRIVER_LIST), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32RackView::setMidiListSelected(int index, bool selected) {
    // LB_SETSEL takes the state in wParam and the index in lParam, the reverse of most list box
    // messages. An index of -1 would apply to every entry.
    SendMessageA(control(IDC_MIDI_LIST), LB_SETSEL, selected ? TRUE : FALSE,
                 static_cast<LPARAM>(index));
}

void Win32RackView::showChainMuted(int chain, bool muted) {
    // This shows a state and leaves chainInputMuted alone, unlike toggleMute(), which changes
    // both.
    SendMessageA(control(kMuteIds[chain]), BM_SETCHECK, muted ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32RackView::showSlot(int slot) {
    if (HWND panel = slotPanel(slot))
        showSlotPanel(panel);
}

// --- The window ---------------------------------------------------------------------------

void fillDriverList(RackUi& ui) {
    RackState& rack = ui.rack;
    AsioDriverList* master = rack.asioMaster;
    // rack.asioMaster must be set before this runs, as startUp() does; without it the count is 0
    // and the combo stays empty. Entries are appended in driver order, so the entry index is meant
    // to be the driver's number.
    rack.driverCount = master ? master->count() : 0;
    HWND combo = GetDlgItem(static_cast<HWND>(rack.mainWindow), IDC_DRIVER_LIST);
    for (int i = 0; i < rack.driverCount; ++i) {
        // The buffer starts zeroed and one byte more than the limit passed, so a name that fills
        // all 255 bytes still ends in a NUL.
        char name[256] = {};
        master->name(i, name, 255);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

void fillMidiPortList(RackUi& ui) {
    MidiInput& midi = ui.services.midi();
    HWND list = GetDlgItem(static_cast<HWND>(ui.rack.mainWindow), IDC_MIDI_LIST);
    const unsigned count = midi.deviceCount();
    for (unsigned device = 0; device < count; ++device) {
        // productName() is given no length, so this size and what it writes have to agree.
        char name[32] = {};
        midi.productName(device, name);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

INT_PTR CALLBACK rackWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // Kept for rackUiOf(). Messages that arrive before this find null there and are not acted
        // on.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        return TRUE;
    case WM_CLOSE:
        // Closing only ends the message loop. The window stays until shutDown() has stopped audio
        // and MIDI and destroyed the slots, which still use its panels and log.
        PostQuitMessage(0);
        return TRUE;
    case WM_COMMAND:
        if (RackUi* ui = rackUiOf(window))
            onCommand(window, *ui, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // The live control windows' and the plug-in folders' commands; every other one is the
        // system's own.
        if (RackUi* ui = rackUiOf(window);
            ui && (ui->live.onSystemCommand(wParam) ||
                   (ui->folders && ui->folders->onSystemCommand(wParam)))) {
            // For a dialog procedure TRUE means only "handled"; the message's own result goes in
            // DWLP_MSGRESULT. Returning FALSE for the other commands keeps Move, Minimize and
            // Close working, and Close then arrives as WM_CLOSE.
            SetWindowLongPtrA(window, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
