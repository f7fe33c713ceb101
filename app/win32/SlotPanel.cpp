// The slot panel procedure: plug-in menu, editor, bypass, MIDI route, programs, and the
// preset and bank buttons of one slot. User-interface thread only.
#include "app/win32/SlotPanel.h"

#include <cstdint>

#include "app/BridgedLoads.h"
#include "app/LiveControl.h"
#include "app/PresetFolder.h"
#include "app/win32/PresetFileDialogs.h"
#include "app/win32/RackUi.h"
#include "audio/RackState.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "platform/win32/WidePaths.h"
#include "presets/PresetFileByPath.h"
#include "resources/resource.h"

namespace {

constexpr int kProgramNameBuffer = 128;
constexpr int kEditedNameChars = 63;
// How often the panel looks whether its slot read its program names anew.
constexpr UINT_PTR kNamesTimerId = 1;
constexpr UINT kNamesTimerMs = 100;
constexpr const char* kShownVersionProperty = "ZarnProgramNamesVersion";
constexpr const char* kEmptySlotText = "Load Plug...";

VstPlug* plugOf(HWND panel) {
    return reinterpret_cast<VstPlug*>(GetWindowLongPtrA(panel, GWLP_USERDATA));
}

void showPressed(HWND panel, int id, bool pressed) {
    SendDlgItemMessageA(panel, id, BM_SETCHECK, pressed ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The version of the slot's program names that the list shows.
void rememberShownNames(HWND panel, const VstPlug& plug) {
    SetPropA(panel, kShownVersionProperty,
             reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(plug.programNamesVersion) + 1));
}

bool showsCurrentNames(HWND panel, const VstPlug& plug) {
    const auto shown = reinterpret_cast<std::uintptr_t>(GetPropA(panel, kShownVersionProperty));
    return shown == static_cast<std::uintptr_t>(plug.programNamesVersion) + 1;
}

// The button names the plug-in the slot holds, or offers a load when it holds none (also
// after a load that failed and took the old plug-in with it).
void showSlotName(HWND panel, const VstPlug& plug) {
    const bool loaded = plug.effect.load() != nullptr;
    SetDlgItemTextW(panel, IDC_LOAD_PLUG,
                    widePath(loaded ? plug.displayName : kEmptySlotText).c_str());
}

// Fills the program list from the slot's name cache. `selecting` also selects each program
// as it is listed, as the list of a fresh load is read.
void fillProgramList(HWND panel, VstPlug& plug, bool selecting) {
    rememberShownNames(panel, plug);
    HWND programs = GetDlgItem(panel, IDC_PROGRAMS);
    SendMessageA(programs, CB_RESETCONTENT, 0, 0);
    const VstInt32 count = plug.getNumPrograms();
    for (VstInt32 i = 0; i < count; ++i) {
        char name[kProgramNameBuffer] = {};
        if (selecting)
            plug.setProgram(i);
        plug.getProgramName(i, name);
        name[kProgramNameBuffer - 1] = '\0';
        SendMessageA(programs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

// The plug-in renamed its programs (audioMasterUpdateDisplay): the list is filled again
// without switching programs, on the program that is current.
void refreshProgramList(HWND panel, VstPlug& plug) {
    fillProgramList(panel, plug, false);
    if (plug.getNumPrograms() > 0)
        SendDlgItemMessageA(panel, IDC_PROGRAMS, CB_SETCURSEL,
                            static_cast<WPARAM>(plug.getProgram()), 0);
}

// Rebuilds the program list after the menu, whether or not a plug-in was chosen, so the slot
// always ends on program 0. Another plug-in takes the slot's parameter bindings with it.
void loadPlugFromMenu(HWND panel, RackUi& ui, VstPlug& plug) {
    const SlotPluginIdentity before = slotPluginIdentity(&plug);
    plug.showPluginMenu();
    logBridgedLoad(ui.rack, plug);
    keepBindingsThroughLoad(ui.liveControl, plug.slotIndex, before, &plug);
    showSlotName(panel, plug);
    fillProgramList(panel, plug, true);
    plug.setProgram(0);
    SendDlgItemMessageA(panel, IDC_PROGRAMS, CB_SETCURSEL, 0, 0);
}

void toggleEditor(HWND panel, RackUi& ui, VstPlug& plug) {
    if (plug.editorOpen) {
        plug.closeEditor();
        showPressed(panel, IDC_EDIT, false);
    } else {
        plug.openEditor(ui.rack.mainWindow);
        showPressed(panel, IDC_EDIT, true);
    }
}

void onProgramCombo(HWND panel, VstPlug& plug, int notification) {
    HWND programs = GetDlgItem(panel, IDC_PROGRAMS);
    if (notification == CBN_SELCHANGE) {
        const LRESULT entry = SendMessageA(programs, CB_GETCURSEL, 0, 0);
        plug.setProgram(static_cast<VstInt32>(entry));
    } else if (notification == CBN_EDITCHANGE) {
        char text[kEditedNameChars + 1] = {};
        GetWindowTextA(programs, text, sizeof(text));
        plug.setProgramName(plug.getProgram(), text);
    }
}

// The four file buttons: choose a file, let the slot read or write it, remember its folder.
// A file that cannot be opened leaves the remembered folder as it was: the next dialog then
// still opens where the user last succeeded.
void onPresetButton(Settings& settings, VstPlug& plug, int id) {
    const bool bank = id == IDC_LOAD_FXB || id == IDC_SAVE_FXB;
    const bool save = id == IDC_SAVE_FXP || id == IDC_SAVE_FXB;
    const char* pattern = bank ? "*.fxb" : "*.fxp";
    char path[kPresetPathBytes] = {};
    const bool chosen = save ? choosePresetFileToSave(settings, path, pattern)
                             : choosePresetFileToLoad(settings, path, pattern);
    if (!chosen)
        return;
    const bool opened = save ? savePresetFile(plug, path, bank) : loadPresetFile(plug, path, bank);
    if (opened)
        rememberPresetFolder(settings, path);
}

void onCommand(HWND panel, RackUi& ui, VstPlug& plug, int id, int notification) {
    switch (id) {
    case IDC_SLOT_MIDI:
        selectMidiRoute(
            ui.rack, plug.slotIndex,
            static_cast<int>(SendDlgItemMessageA(panel, IDC_SLOT_MIDI, CB_GETCURSEL, 0, 0)));
        break;
    case IDC_LOAD_PLUG:
        loadPlugFromMenu(panel, ui, plug);
        break;
    case IDC_EDIT:
        toggleEditor(panel, ui, plug);
        break;
    case IDC_PROGRAMS:
        onProgramCombo(panel, plug, notification);
        break;
    case IDC_LOAD_FXP:
    case IDC_LOAD_FXB:
    case IDC_SAVE_FXP:
    case IDC_SAVE_FXB:
        onPresetButton(ui.services.settings(), plug, id);
        break;
    case IDC_BYPASS:
        plug.bypassed.store(!plug.bypassed.load());
        showPressed(panel, IDC_BYPASS, plug.bypassed.load());
        break;
    default:
        break;
    }
}

} // namespace

INT_PTR CALLBACK slotPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(panel, DWLP_USER, lParam);
        SetTimer(panel, kNamesTimerId, kNamesTimerMs, nullptr);
        return TRUE;
    case WM_TIMER:
        if (VstPlug* plug = plugOf(panel);
            plug && wParam == kNamesTimerId && !showsCurrentNames(panel, *plug))
            refreshProgramList(panel, *plug);
        return 0;
    case WM_DESTROY:
        KillTimer(panel, kNamesTimerId);
        RemovePropA(panel, kShownVersionProperty);
        return FALSE;
    case WM_COMMAND:
        if (VstPlug* plug = plugOf(panel); plug && rackUiOf(panel))
            onCommand(panel, *rackUiOf(panel), *plug, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CONTEXTMENU:
        if (VstPlug* plug = plugOf(panel); plug && rackUiOf(panel))
            rackUiOf(panel)->live.showSlotMenu(panel, *plug, static_cast<short>(LOWORD(lParam)),
                                               static_cast<short>(HIWORD(lParam)));
        return TRUE;
    default:
        return FALSE;
    }
}

void showSlotPanel(HWND panel) {
    VstPlug* plug = plugOf(panel);
    if (plug == nullptr)
        return;
    showSlotName(panel, *plug);
    refreshProgramList(panel, *plug);
    showPressed(panel, IDC_BYPASS, plug->bypassed.load());
    showPressed(panel, IDC_EDIT, plug->editorOpen);
}
