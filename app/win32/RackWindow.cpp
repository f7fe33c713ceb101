// The rack window procedure: routing, driver, MIDI port, Setup and log commands, the two lists
// filled at start-up, and the RackView over the real controls. User-interface thread only.
#include "app/win32/RackWindow.h"

#include "app/win32/LiveWindows.h"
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

HWND rackWindow() {
    return static_cast<HWND>(rack().mainWindow);
}

HWND rackControl(int id) {
    return GetDlgItem(rackWindow(), id);
}

// Per chain: input pair combo, mute toggle, output pair combo.
const int kInputPairIds[kChainCount] = {IDC_INPUT_PAIR_0, IDC_INPUT_PAIR_1, IDC_INPUT_PAIR_2,
                                        IDC_INPUT_PAIR_3};
const int kMuteIds[kChainCount] = {IDC_MUTE_0, IDC_MUTE_1, IDC_MUTE_2, IDC_MUTE_3};
const int kOutputPairIds[kChainCount] = {IDC_OUTPUT_PAIR_0, IDC_OUTPUT_PAIR_1, IDC_OUTPUT_PAIR_2,
                                         IDC_OUTPUT_PAIR_3};

int chainOf(const int (&ids)[kChainCount], int id) {
    for (int k = 0; k < kChainCount; ++k)
        if (ids[k] == id)
            return k;
    return -1;
}

int comboSelection(int id) {
    return static_cast<int>(SendMessageA(rackControl(id), CB_GETCURSEL, 0, 0));
}

// The toggle is an automatic check box, so a click has already flipped its look; setting it
// from the flag keeps the two in step even for a command that came without a click.
void toggleMute(int chain) {
    const std::int32_t muted = rack().chainInputMuted[chain].load() ? 0 : 1;
    rack().chainInputMuted[chain].store(muted);
    SendMessageA(rackControl(kMuteIds[chain]), BM_SETCHECK, muted ? BST_CHECKED : BST_UNCHECKED, 0);
}

void onCommand(int id, int notification) {
    const int inputChain = chainOf(kInputPairIds, id);
    const int outputChain = chainOf(kOutputPairIds, id);
    const int muteChain = chainOf(kMuteIds, id);
    if (muteChain >= 0) {
        toggleMute(muteChain);
    } else if (inputChain >= 0) {
        if (notification == CBN_SELCHANGE)
            rack().chainInputPair[inputChain].store(comboSelection(id));
    } else if (outputChain >= 0) {
        if (notification == CBN_SELCHANGE)
            rack().chainOutputPair[outputChain].store(comboSelection(id));
    } else {
        switch (id) {
        case IDC_MIDI_LIST:
            if (notification == LBN_SELCHANGE)
                reconfigureMidi(rack(), services());
            break;
        case IDC_SETUP_LOAD:
            loadSetupFromDialog();
            break;
        case IDC_SETUP_SAVE:
            saveSetupFromDialog();
            break;
        case IDC_CLEAR:
            SendMessageA(rackControl(IDC_MESSAGES), LB_RESETCONTENT, 0, 0);
            break;
        case IDC_DRIVER_LIST:
            if (notification == CBN_SELCHANGE)
                changeDriver(rack(), services());
            break;
        case IDC_CONTROL_PANEL:
            showDriverPanel(rack(), services());
            break;
        case IDC_START_STOP:
            if (rack().audioRunning.load())
                stopAudio(rack());
            else
                startAudio(rack(), services());
            break;
        default:
            break;
        }
    }
}

class Win32RackView final : public RackView {
  public:
    void statusLog(const char* text) override {
        HWND list = rackControl(IDC_MESSAGES);
        if (!list)
            return;
        const LRESULT line = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (line < 0)
            return;
        // The search begins after the given index, so start just before the new line: it
        // finds the new line itself even when an older line has the same text.
        SendMessageA(list, LB_SELECTSTRING, static_cast<WPARAM>(line - 1),
                     reinterpret_cast<LPARAM>(text));
    }
    void* windowHandle() override { return rack().mainWindow; }

    int midiListCount() override {
        return static_cast<int>(SendMessageA(rackControl(IDC_MIDI_LIST), LB_GETCOUNT, 0, 0));
    }
    int midiListSelectedCount() override {
        const LRESULT n = SendMessageA(rackControl(IDC_MIDI_LIST), LB_GETSELCOUNT, 0, 0);
        return n < 0 ? 0 : static_cast<int>(n);
    }
    bool midiListIsSelected(int index) override {
        return SendMessageA(rackControl(IDC_MIDI_LIST), LB_GETSEL, static_cast<WPARAM>(index), 0) >
               0;
    }

    void clearSlotMidiCombo(int slot) override {
        SendMessageA(slotMidiCombo(slot), CB_RESETCONTENT, 0, 0);
    }
    void addSlotMidiEntry(int slot, const char* text) override {
        SendMessageA(slotMidiCombo(slot), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    void setSlotMidiSelection(int slot, int selection) override {
        SendMessageA(slotMidiCombo(slot), CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    }

    void refreshSlotPanel(int slot) override {
        if (slot < 0 || slot >= kSlotCount || !rack().slotPlugs[slot])
            return;
        HWND panel = static_cast<HWND>(rack().slotPanels[slot]);
        const VstPlug& plug = *rack().slotPlugs[slot];
        SetDlgItemTextW(panel, IDC_LOAD_PLUG,
                        widePath(plug.displayName[0] ? plug.displayName : "Load Plug...").c_str());
        SendDlgItemMessageA(panel, IDC_EDIT, BM_SETCHECK,
                            plug.editorOpen ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    void selectSlotProgram(int slot, int program) override {
        if (slot >= 0 && slot < kSlotCount)
            SendDlgItemMessageA(static_cast<HWND>(rack().slotPanels[slot]), IDC_PROGRAMS,
                                CB_SETCURSEL, static_cast<WPARAM>(program), 0);
    }
    int driverListSelection() override { return comboSelection(IDC_DRIVER_LIST); }
    void clearPairCombos() override {
        for (int k = 0; k < kChainCount; ++k) {
            SendMessageA(rackControl(kInputPairIds[k]), CB_RESETCONTENT, 0, 0);
            SendMessageA(rackControl(kOutputPairIds[k]), CB_RESETCONTENT, 0, 0);
        }
    }
    void addInputPairEntry(const char* text) override { addToAll(kInputPairIds, text); }
    void addOutputPairEntry(const char* text) override { addToAll(kOutputPairIds, text); }
    void selectInputPair(int chain, int pair) override {
        SendMessageA(rackControl(kInputPairIds[chain]), CB_SETCURSEL, static_cast<WPARAM>(pair), 0);
    }
    void selectOutputPair(int chain, int pair) override {
        SendMessageA(rackControl(kOutputPairIds[chain]), CB_SETCURSEL, static_cast<WPARAM>(pair),
                     0);
    }
    void selectDriverEntry(int index) override {
        SendMessageA(rackControl(IDC_DRIVER_LIST), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    void setMidiListSelected(int index, bool selected) override {
        SendMessageA(rackControl(IDC_MIDI_LIST), LB_SETSEL, selected ? TRUE : FALSE,
                     static_cast<LPARAM>(index));
    }
    void showChainMuted(int chain, bool muted) override {
        SendMessageA(rackControl(kMuteIds[chain]), BM_SETCHECK, muted ? BST_CHECKED : BST_UNCHECKED,
                     0);
    }
    void showSlot(int slot) override {
        if (slot >= 0 && slot < kSlotCount)
            showSlotPanel(static_cast<HWND>(rack().slotPanels[slot]));
    }

  private:
    static HWND slotMidiCombo(int slot) {
        if (slot < 0 || slot >= kSlotCount)
            return nullptr;
        return GetDlgItem(static_cast<HWND>(rack().slotPanels[slot]), IDC_SLOT_MIDI);
    }
    static void addToAll(const int (&ids)[kChainCount], const char* text) {
        for (int id : ids)
            SendMessageA(rackControl(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
};

} // namespace

RackView& win32RackView() {
    static Win32RackView view;
    return view;
}

void fillDriverList() {
    AsioDriverList* master = rack().asioMaster;
    rack().driverCount = master ? master->count() : 0;
    HWND combo = rackControl(IDC_DRIVER_LIST);
    for (int i = 0; i < rack().driverCount; ++i) {
        char name[256] = {};
        master->name(i, name, 255);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

void fillMidiPortList() {
    MidiInput& midi = services().midi();
    HWND list = rackControl(IDC_MIDI_LIST);
    const unsigned count = midi.deviceCount();
    for (unsigned device = 0; device < count; ++device) {
        char name[32] = {};
        midi.productName(device, name);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

INT_PTR CALLBACK rackWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        PostQuitMessage(0);
        return TRUE;
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // The live control windows' commands; every other one is the system's own.
        if (onLiveSystemCommand(wParam)) {
            SetWindowLongPtrA(window, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
