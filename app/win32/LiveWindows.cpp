// The live control windows and the slot's right-click menu, over the portable live control
// (app/LiveControl): scenes, learned MIDI controls, key zones and the slot load meters.
// User-interface thread only.
#include "app/win32/LiveWindows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/LiveControl.h"
#include "audio/AudioWatchdog.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "platform/MessageBoxes.h"
#include "platform/MidiInput.h"
#include "platform/Services.h"
#include "resources/resource.h"

namespace {

// Text longer than 255 characters is cut to fit the buffer; an empty or absent field gives an
// empty string.
std::string windowText(HWND window, int id) {
    char text[256] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

// The scene number of the list's selection, 0 for "(new scene)" or none.
int selectedScene(HWND window) {
    HWND list = GetDlgItem(window, IDC_SCENE_LIST);
    // LB_GETCURSEL gives -1 when no row is selected. The scene number comes from the row's item
    // data, stored by fillSceneList, because row positions and scene numbers differ once there are
    // gaps between the scenes.
    const LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    return at < 0
               ? 0
               : static_cast<int>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// The list's selection as an index into the bindings, -1 for none.
int selectedBinding(HWND window, const std::vector<MidiBinding>& bindings) {
    // A row position serves as a binding index because fillBindingList adds the rows in list
    // order. The size test covers a list box that still shows more rows than there are bindings,
    // until the timer refills it.
    const LRESULT at = SendDlgItemMessageA(window, IDC_BINDING_LIST, LB_GETCURSEL, 0, 0);
    return at < 0 || static_cast<std::size_t>(at) >= bindings.size() ? -1 : static_cast<int>(at);
}

// Writes the selected binding's range into the fields as whole percent. Adding 0.5 before the cast
// rounds to the nearest: 0.299 gives 29.9, then 30.4, shown as 30. Without a selection the fields
// keep their text.
void showBindingRange(HWND window, const std::vector<MidiBinding>& bindings) {
    const int at = selectedBinding(window, bindings);
    if (at < 0)
        return;
    const MidiBinding& b = bindings[static_cast<std::size_t>(at)];
    SetDlgItemInt(window, IDC_BINDING_MIN, static_cast<UINT>(b.minimum * 100.0f + 0.5f), FALSE);
    SetDlgItemInt(window, IDC_BINDING_MAX, static_cast<UINT>(b.maximum * 100.0f + 0.5f), FALSE);
    CheckDlgButton(window, IDC_BINDING_INVERT, b.inverted ? BST_CHECKED : BST_UNCHECKED);
}

// The way back from showBindingRange: percent text to a fraction held within 0 to 1. "25" gives
// 0.25, "150" gives 1.0 and "-5" gives 0.0. Text that does not start with a number gives the
// fallback, while trailing text is ignored, so "50 %" reads as 0.5.
float percentField(HWND window, int id, float fallback) {
    const std::string text = windowText(window, id);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str())
        return fallback;
    return static_cast<float>(value < 0.0 ? 0.0 : (value > 100.0 ? 1.0 : value / 100.0));
}

// --- Key zone dialog --------------------------------------------------------------------

int fieldNumber(HWND dialog, int id, int fallback) {
    // Reads a leading whole number, sign included: "-12" gives -12 and "60x" gives 60. The range
    // is not checked here. The key zone dialog passes the old value as fallback; applyTempoFields
    // passes 0, which lies outside the beats it accepts.
    const std::string text = windowText(dialog, id);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return text.empty() || end == text.c_str() ? fallback : static_cast<int>(value);
}

// The dialog's parameter is the slot's KeyZone.
INT_PTR CALLBACK keyZoneProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // Kept with the window because later messages do not carry the creation parameter. The
        // dialog is modal, so the KeyZone that showSlotMenu points to is used only while that call
        // is still running.
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        const KeyZoneSetting zone = reinterpret_cast<const KeyZone*>(lParam)->get();
        SetDlgItemInt(dialog, IDC_ZONE_LOW, static_cast<UINT>(zone.lowestNote), FALSE);
        SetDlgItemInt(dialog, IDC_ZONE_HIGH, static_cast<UINT>(zone.highestNote), FALSE);
        // The transpose is signed: the cast to UINT keeps the bits and the final TRUE makes the
        // field show -12 rather than a huge number.
        SetDlgItemInt(dialog, IDC_ZONE_TRANSPOSE, static_cast<UINT>(zone.transpose), TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            KeyZone& keyZone =
                *reinterpret_cast<KeyZone*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
            // A field that cannot be read keeps its old value. The three numbers are handed over
            // in one call, so the zone is not set one field at a time.
            const KeyZoneSetting old = keyZone.get();
            keyZone.set({fieldNumber(dialog, IDC_ZONE_LOW, old.lowestNote),
                         fieldNumber(dialog, IDC_ZONE_HIGH, old.highestNote),
                         fieldNumber(dialog, IDC_ZONE_TRANSPOSE, old.transpose)});
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// "Keys : 5" for a port position and channel, as the slots' MIDI combos name them.
std::string LiveWindows::sourceName(int input, int channel) const {
    // Positions count from 0 and are shown from 1. A position beyond the selected ports, or a port
    // without a name, is shown by number: input 2, channel 4 gives "Port 3 : 5".
    char name[32] = {};
    const RackState& r = rack_;
    if (input >= 0 && input < r.midiPortCount)
        services_.midi().productName(r.midiPortDevices[static_cast<std::size_t>(input)], name);
    name[31] = '\0';
    return std::string(name[0] ? name : "Port " + std::to_string(input + 1)) + " : " +
           std::to_string(channel + 1);
}

// Chain and place within it, both shown from 1: with four slots to a chain, slot 6 is 6 / 4 + 1 =
// 2 and 6 % 4 + 1 = 3, so "2.3", followed by the plug-in's name when it has one.
std::string LiveWindows::slotName(int slot) const {
    VstPlug* plug = rack_.slotPlugs[slot];
    const std::string place =
        std::to_string(slot / kSlotsPerChain + 1) + "." + std::to_string(slot % kSlotsPerChain + 1);
    return plug && plug->displayName[0] ? place + " " + plug->displayName : place;
}

// The name comes from the plug-in now in the slot, so the same binding reads differently after
// another is loaded. An empty slot, or a parameter without a name, gives the number, such as
// "Parameter 7".
std::string LiveWindows::targetName(const MidiBinding& b) const {
    if (b.parameter == kBypassTarget)
        return "Bypass";
    char name[256] = {};
    if (VstPlug* plug = rack_.slotPlugs[b.slot])
        plug->getParameterName(b.parameter, name);
    name[255] = '\0';
    return name[0] ? name : "Parameter " + std::to_string(b.parameter);
}

// --- Scenes -----------------------------------------------------------------------------

void LiveWindows::fillSceneList(HWND window, int selectNumber) {
    // The revision is noted as the list is rebuilt, so that followScenes does not rebuild it again
    // for the same change. The name field is rewritten too, which replaces a name being typed.
    scenesShown_.sceneRevision = control_.scenes.revision();
    HWND list = GetDlgItem(window, IDC_SCENE_LIST);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int selected = -1;
    for (int number : control_.scenes.numbers()) {
        const std::string text = std::to_string(number) + "  " + control_.scenes.find(number)->name;
        const LRESULT at =
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // The number travels with the row, as selectedScene needs it; the position returned by
        // LB_ADDSTRING is used, not a count of the rows added.
        SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(at), number);
        if (number == selectNumber)
            selected = static_cast<int>(at);
    }
    // The "(new scene)" row carries 0, which is no scene's number. It becomes the selection when
    // `selectNumber` is 0 or no longer in the list, and the name field is then emptied.
    const LRESULT fresh =
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("(new scene)"));
    SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(fresh), 0);
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected >= 0 ? selected : fresh), 0);
    const Scene* shown = selected >= 0 ? control_.scenes.find(selectNumber) : nullptr;
    SetDlgItemTextA(window, IDC_SCENE_NAME, shown ? shown->name.c_str() : "");
}

void LiveWindows::fillControlCombo(HWND window) {
    // What the combo is built from is noted here, and followScenes compares against it to decide
    // when to build it anew.
    scenesShown_.ports = rack_.midiPortDevices;
    scenesShown_.controlSelection = rack_.controlRoute.selection.load();
    HWND combo = GetDlgItem(window, IDC_SCENE_CONTROL);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
    // Entries stand in the order of the route's selection number, input * 16 + channel, one
    // further down because "None" comes first. Input 1, channel 4 is selection 20 and entry 21;
    // selection -1 is entry 0. Another order here would select the wrong route.
    for (int input = 0; input < rack_.midiPortCount; ++input)
        for (int channel = 0; channel < 16; ++channel)
            SendMessageA(combo, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(sourceName(input, channel).c_str()));
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(rack_.controlRoute.selection.load() + 1),
                 0);
}

// The 40 ms timer: the window shown anew where the list, the ports or the choice changed.
void LiveWindows::followScenes(HWND window) {
    // The selection is read before the list is emptied, so the same scene stays selected across
    // the rebuild; if it was deleted, "(new scene)" is selected instead.
    if (scenesShown_.sceneRevision != control_.scenes.revision())
        fillSceneList(window, selectedScene(window));
    if (scenesShown_.ports != rack_.midiPortDevices ||
        scenesShown_.controlSelection != rack_.controlRoute.selection.load())
        fillControlCombo(window);
}

// Used by both the double click and the recall button. A refused recall leaves no log line.
void LiveWindows::recallFromWindow(int number) {
    if (!recallSceneNumber(rack_, control_, number, rack_.view))
        return;
    StatusLog(rack_, ("Scene " + std::to_string(number) + " recalled").c_str());
}

void LiveWindows::onScenesCommand(HWND window, int id, int notification) {
    RackState& r = rack_;
    // Read once for the commands below; 0 stands for "(new scene)" as well as for no selection, so
    // the branches that look a scene up or recall it test for a number above 0 first.
    const int number = selectedScene(window);
    switch (id) {
    case IDC_SCENE_LIST:
        if (notification == LBN_DBLCLK && number > 0)
            recallFromWindow(number);
        else if (notification == LBN_SELCHANGE)
            SetDlgItemTextA(window, IDC_SCENE_NAME,
                            number > 0 ? control_.scenes.find(number)->name.c_str() : "");
        break;
    case IDC_SCENE_STORE: {
        // A selected scene is overwritten under its number; otherwise the first free number is
        // taken. firstFree gives 0 when none is left, and nothing is stored then.
        const int into = number > 0 ? number : control_.scenes.firstFree();
        if (into == 0) {
            services_.boxes().show("All 128 scenes are in use: delete one first.", "Error", kBoxOk);
            break;
        }
        control_.scenes.put(into, captureScene(r, control_, windowText(window, IDC_SCENE_NAME)));
        fillSceneList(window, into);
        StatusLog(rack_, ("Scene " + std::to_string(into) + " stored").c_str());
        break;
    }
    case IDC_SCENE_RECALL:
        if (number > 0)
            recallFromWindow(number);
        break;
    case IDC_SCENE_RENAME:
        // The list is rebuilt only when the rename was accepted, with the renamed scene still
        // selected.
        if (control_.scenes.rename(number, windowText(window, IDC_SCENE_NAME)))
            fillSceneList(window, number);
        break;
    case IDC_SCENE_DELETE:
        if (control_.scenes.remove(number))
            fillSceneList(window, 0);
        break;
    case IDC_SCENE_CONTROL:
        if (notification == CBN_SELCHANGE) {
            // Entry 0 is "None", so taking 1 off turns the entry into the route's selection: entry
            // 21 becomes 20 and "None" becomes -1.
            selectControlRoute(rack_, static_cast<int>(SendDlgItemMessageA(
                                          window, IDC_SCENE_CONTROL, CB_GETCURSEL, 0, 0)) -
                                          1);
            // Noted as the route now stands, so the next timer call does not see the user's own
            // choice as an outside change and refill the combo.
            scenesShown_.controlSelection = r.controlRoute.selection.load();
        }
        break;
    default:
        break;
    }
}

// --- MIDI Controls ----------------------------------------------------------------------

std::string LiveWindows::bindingText(const MidiBinding& b) const {
    // Builds one row, such as "Keys : 5  CC 7 -> 1.2 Synth Volume  0-100% inverted". The range is
    // rounded as in showBindingRange, so row and fields agree; a bypass target shows no range.
    char range[48];
    std::snprintf(range, sizeof range, "%d-%d%%%s", static_cast<int>(b.minimum * 100.0f + 0.5f),
                  static_cast<int>(b.maximum * 100.0f + 0.5f), b.inverted ? " inverted" : "");
    const std::string what = b.parameter == kBypassTarget ? "" : std::string("  ") + range;
    return sourceName(b.input, b.channel) + "  CC " + std::to_string(b.controller) + " -> " +
           slotName(b.slot) + " " + targetName(b) + what;
}

void LiveWindows::fillBindingList(HWND window) {
    HWND list = GetDlgItem(window, IDC_BINDING_LIST);
    // The row position is kept, not the binding: after a removal the binding that moved up is
    // selected, and after removing the last row nothing is.
    const LRESULT keep = SendMessageA(list, LB_GETCURSEL, 0, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // A copy of the list, which onTimer compares with the current bindings to notice changes made
    // elsewhere.
    bindingsShown_ = control_.midi.midiBindings.list();
    for (const MidiBinding& b : bindingsShown_)
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(bindingText(b).c_str()));
    // A list box does not widen its scroll range to fit added text; without an extent of its own,
    // the end of a long row could not be scrolled to.
    SendMessageA(list, LB_SETHORIZONTALEXTENT, 900, 0);
    if (keep >= 0)
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(keep), 0);
}

void LiveWindows::onControlsCommand(HWND window, int id, int notification) {
    const MidiBindings& bindings = control_.midi.midiBindings;
    // Worked out anew for each command against the current bindings, so an index is not carried
    // over from an earlier list.
    const int at = selectedBinding(window, bindings.list());
    switch (id) {
    case IDC_BINDING_LIST:
        if (notification == LBN_SELCHANGE)
            showBindingRange(window, bindings.list());
        break;
    case IDC_BINDING_APPLY:
        if (at >= 0) {
            // A copy: replacing the binding publishes a new list and frees this one.
            MidiBinding b = bindings.list()[static_cast<std::size_t>(at)];
            // A field that does not read as a number leaves that end of the range as it was, since
            // the copy still holds the old value.
            b.minimum = percentField(window, IDC_BINDING_MIN, b.minimum);
            b.maximum = percentField(window, IDC_BINDING_MAX, b.maximum);
            b.inverted = IsDlgButtonChecked(window, IDC_BINDING_INVERT) == BST_CHECKED;
            replaceBinding(control_, static_cast<std::size_t>(at), b);
            fillBindingList(window);
        }
        break;
    case IDC_BINDING_REMOVE:
        // With no row selected nothing is removed. The refill shows the removal at once rather
        // than at the next timer call.
        if (at >= 0) {
            removeBinding(control_, static_cast<std::size_t>(at));
            fillBindingList(window);
        }
        break;
    case IDC_LEARN_CANCEL:
        cancelLearn(rack_, control_);
        break;
    default:
        break;
    }
}

// --- Tempo ------------------------------------------------------------------------------

namespace {

// The combo's rows follow this order, and applyTempoFields turns a row back into a denominator by
// position. Its bound of 6 is the length of this list and has to change with it.
constexpr int kDenominators[] = {1, 2, 4, 8, 16, 32};
constexpr const char* kTempoRangeText =
    "The tempo must be 20 to 999 BPM and the time signature 1 to 99 beats of 1, 2, 4, 8, 16 or "
    "32.";

// A steady clock, so setting the computer's time neither disturbs the taps nor makes a MIDI clock
// look lost. Only differences between two readings mean something.
std::uint64_t steadyMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string tempoText(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", bpm);
    std::string shown = text;
    // 128.00 shows as 128, 128.50 as 128.5.
    while (shown.back() == '0')
        shown.pop_back();
    // The two decimals guarantee a point, and the loop above stops there, so zeros of the whole
    // part stay: "100.00" becomes "100." and then "100".
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

} // namespace

std::string LiveWindows::tempoStatus() const {
    const TransportRequests& t = rack_.transport.requests;
    // With the tempo off, the setting, the play state and the clock are left out of the line.
    if (!t.tempoOn.load())
        return "No tempo: plug-ins are told 120 BPM, 4/4, with no musical position.";
    const TempoSetting setting = requestedTempo(t);
    char text[160];
    std::snprintf(
        text, sizeof text, "%.1f BPM, %d/%d, %s%s", setting.bpm, setting.numerator,
        setting.denominator, t.playing.load() ? "playing" : "stopped",
        control_.midi.tempo.clockInput.load() >= 0
            ? (clockRunning_ ? ", following the MIDI clock" : ", waiting for the MIDI clock")
            : "");
    return text;
}

std::string LiveWindows::tapSourceText() const {
    const TempoControl& tempo = control_.midi.tempo;
    if (tempo.tapLearnArmed.load())
        return "Play the tap note or switch";
    // Kind, input, channel and number come out of one loaded value, so they belong to the same
    // learned source even if another is learned meanwhile. Kind 0 means none was learned, shown as
    // empty text.
    const TapSource tap = unpackTapSource(tempo.tapSource.load());
    if (tap.kind == 0)
        return "";
    return sourceName(tap.input, tap.channel) +
           (tap.kind == TapSource::kNote ? "  note " : "  CC ") + std::to_string(tap.number);
}

void LiveWindows::fillClockCombo(HWND window) {
    // Noted for followTempo, which refills the combo when the ports or the chosen input differ
    // from these.
    tempoShown_.ports = rack_.midiPortDevices;
    tempoShown_.clockInput = control_.midi.tempo.clockInput.load();
    HWND combo = GetDlgItem(window, IDC_TEMPO_CLOCK);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
    char name[32];
    // One entry for each port, without channels, because MIDI clock messages carry none. The entry
    // is the input plus 1, after "None".
    for (int input = 0; input < rack_.midiPortCount; ++input) {
        // Cleared for each port, so one that gives no name falls back to its number and does not
        // show the previous port's name.
        std::memset(name, 0, sizeof name);
        services_.midi().productName(rack_.midiPortDevices[static_cast<std::size_t>(input)], name);
        name[31] = '\0';
        const std::string shown = name[0] ? name : "Port " + std::to_string(input + 1);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    // An input beyond the ports now selected is shown as "None", but the stored choice is not
    // changed: with two ports, input 3 gives entry 0 and input 1 gives entry 2.
    const int at = tempoShown_.clockInput < rack_.midiPortCount ? tempoShown_.clockInput + 1 : 0;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void LiveWindows::fillTempoWindow(HWND window) {
    const TransportRequests& t = rack_.transport.requests;
    // The values shown are noted together with the fields. followTempo rewrites the fields only
    // when the rack's differ from these, so a number still being typed survives the timer.
    tempoShown_.setting = requestedTempo(t);
    tempoShown_.on = t.tempoOn.load();
    SetDlgItemTextA(window, IDC_TEMPO_BPM, tempoText(tempoShown_.setting.bpm).c_str());
    SetDlgItemInt(window, IDC_TEMPO_NUMERATOR, static_cast<UINT>(tempoShown_.setting.numerator),
                  FALSE);
    HWND combo = GetDlgItem(window, IDC_TEMPO_DENOMINATOR);
    // This runs whenever the tempo changes; the denominators are added only to an empty combo, or
    // they would be repeated on every refresh.
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) == 0)
        for (int d : kDenominators)
            SendMessageA(combo, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(std::to_string(d).c_str()));
    for (int i = 0; i < static_cast<int>(sizeof kDenominators / sizeof kDenominators[0]); ++i)
        if (kDenominators[i] == tempoShown_.setting.denominator)
            SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    CheckDlgButton(window, IDC_TEMPO_ON, tempoShown_.on ? BST_CHECKED : BST_UNCHECKED);
}

// "Apply": the fields become the rack's tempo and meter, taken at the next block; a value out
// of range is refused with a box and nothing changes.
void LiveWindows::applyTempoFields(HWND window) {
    const std::string bpmText = windowText(window, IDC_TEMPO_BPM);
    char* end = nullptr;
    const double bpm = std::strtod(bpmText.c_str(), &end);
    // The whole text must be a number, unlike percentField: "120" is read, "120x" and an empty
    // field are refused.
    const bool bpmRead = !bpmText.empty() && end && *end == '\0';
    const int numerator = fieldNumber(window, IDC_TEMPO_NUMERATOR, 0);
    const LRESULT at = SendDlgItemMessageA(window, IDC_TEMPO_DENOMINATOR, CB_GETCURSEL, 0, 0);
    // No selection gives 0, which is not one of the offered denominators, so the check below has a
    // definite value to refuse.
    const int denominator = at >= 0 && at < 6 ? kDenominators[at] : 0;
    const TempoSetting setting{bpm, numerator, denominator};
    if (!bpmRead || !validTempoSetting(setting)) {
        services_.boxes().show(kTempoRangeText, "Error", kBoxOk);
        // Puts the tempo in force back into the fields, so refused input does not stay on show as
        // if it had been applied.
        fillTempoWindow(window);
        return;
    }
    requestTempo(rack_.transport.requests, setting);
    fillTempoWindow(window);
    StatusLog(rack_, ("Tempo " + tempoText(bpm) + " BPM, " + std::to_string(numerator) + "/" +
                      std::to_string(denominator))
                         .c_str());
}

void LiveWindows::onTempoCommand(HWND window, int id, int notification) {
    TransportRequests& t = rack_.transport.requests;
    TempoControl& tempo = control_.midi.tempo;
    switch (id) {
    case IDC_TEMPO_APPLY:
        applyTempoFields(window);
        break;
    case IDC_TEMPO_ON:
        t.tempoOn = IsDlgButtonChecked(window, IDC_TEMPO_ON) == BST_CHECKED;
        break;
    case IDC_TEMPO_TAP:
        // A result that is not above 0 gives no tempo yet and requests nothing. The time is cut to
        // 32 bits of milliseconds, which wrap after about 49 days, so taps can be compared only by
        // their unsigned difference.
        if (const double bpm = buttonTap_.tap(static_cast<std::uint32_t>(steadyMilliseconds()));
            bpm > 0.0)
            requestTempoBpm(t, bpm);
        break;
    case IDC_TEMPO_LEARN_TAP:
        // The old notice is cleared before arming. The other way round, a note played right after
        // arming could have its notice wiped, and followTempo would not report it.
        tempo.tapLearned = false;
        tempo.tapLearnArmed = true;
        break;
    case IDC_TEMPO_CLOCK:
        if (notification == CBN_SELCHANGE) {
            tempo.clockInput =
                static_cast<int>(SendDlgItemMessageA(window, IDC_TEMPO_CLOCK, CB_GETCURSEL, 0, 0)) -
                1;
            tempoShown_.clockInput = tempo.clockInput.load();
            // The new input has to send a pulse of its own before watchClock reports it as
            // followed; until then the status says it is waiting.
            clockRunning_ = false;
        }
        break;
    default:
        break;
    }
}

// The 40 ms timer: the Tempo window shown anew where tap, clock, a scene or a setup changed it.
void LiveWindows::followTempo() {
    TempoControl& tempo = control_.midi.tempo;
    // The exchange takes the notice and clears it in one step, so it is logged once. It stands
    // before the window test, so a learned tap is logged even with the Tempo window closed.
    if (tempo.tapLearned.exchange(false)) {
        StatusLog(rack_, ("Tap tempo learned: " + tapSourceText()).c_str());
    }
    HWND window = tempoWindow_;
    if (!window)
        return;
    const TransportRequests& t = rack_.transport.requests;
    if (requestedTempo(t) != tempoShown_.setting || t.tempoOn.load() != tempoShown_.on)
        fillTempoWindow(window);
    if (tempoShown_.ports != rack_.midiPortDevices ||
        tempoShown_.clockInput != tempo.clockInput.load())
        fillClockCombo(window);
    const std::string status = tempoStatus();
    // The text is set only when it differs from what was last shown, which spares a redraw on
    // every timer call.
    if (status != tempoShown_.status) {
        tempoShown_.status = status;
        SetDlgItemTextA(window, IDC_TEMPO_STATUS, status.c_str());
    }
    const std::string tap = tapSourceText();
    if (tap != tempoShown_.tapSource) {
        tempoShown_.tapSource = tap;
        SetDlgItemTextA(window, IDC_TEMPO_TAP_SOURCE, tap.c_str());
    }
}

// The 40 ms timer: a clock that has sent no pulse for two beats is lost; the rack keeps the
// last tempo and says so.
void LiveWindows::watchClock() {
    const TempoControl& tempo = control_.midi.tempo;
    const std::uint32_t pulses = tempo.clockPulses.load();
    const std::uint64_t now = steadyMilliseconds();
    // Only a difference from the last count matters, not its size, so a counter that wraps round
    // to 0 still counts as movement.
    if (pulses != clockPulsesSeen_) {
        clockPulsesSeen_ = pulses;
        clockMovedMs_ = now;
        // Logged only on the change from not running to running, so a steady clock gives one line.
        // Pulses without a chosen input do not count as a running clock.
        if (!clockRunning_ && tempo.clockInput.load() >= 0)
            StatusLog(rack_, "MIDI clock: following its tempo");
        clockRunning_ = tempo.clockInput.load() >= 0;
        return;
    }
    const double bpm = requestedTempo(rack_.transport.requests).bpm;
    // One beat lasts 60000 / bpm milliseconds, so two beats are 1000 ms at 120 BPM and 2000 ms at
    // 60. Clearing clockRunning_ keeps the loss from being logged again at the next call.
    if (clockRunning_ && static_cast<double>(now - clockMovedMs_) > 2.0 * 60000.0 / bpm) {
        clockRunning_ = false;
        StatusLog(rack_, ("MIDI clock lost: keeping " + tempoText(bpm) + " BPM").c_str());
    }
}

// --- Rack load --------------------------------------------------------------------------

std::string LiveWindows::loadLine(int slot, const LoadShare& share) const {
    // A slot without a loaded plug-in shows its name alone, without figures that would be
    // meaningless.
    if (!rack_.slotPlugs[slot] || !rack_.slotPlugs[slot]->effect.load())
        return slotName(slot);
    char text[160];
    // The shares are fractions of a block's time, so 0.253 shows as "25.3 %". Tabs separate the
    // columns.
    std::snprintf(text, sizeof text, "%s\tavg %.1f %%\tpeak %.1f %%%s", slotName(slot).c_str(),
                  share.average * 100.0, share.peak * 100.0,
                  share.overloading() ? "\tOVERLOAD" : "");
    return text;
}

// Row and slot number are the same here, which relies on openWindow having added one row for each
// slot before the first refresh.
void LiveWindows::refreshLoadWindow(double periodTicks) {
    HWND list = GetDlgItem(loadWindow_, IDC_LOAD_LIST);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string line = loadLine(slot, meters_[slot].share(periodTicks));
        char shown[160] = {};
        // LB_GETTEXT takes no buffer size, so the length is asked first; it leaves out the closing
        // zero, hence less than 160 and not equal. A longer row leaves `shown` empty and is simply
        // rewritten.
        if (SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(slot), 0) <
            static_cast<LRESULT>(sizeof shown))
            SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(slot),
                         reinterpret_cast<LPARAM>(shown));
        if (line == shown)
            continue; // unchanged lines are not redrawn, so the list does not flicker
        // A list box cannot change a row's text in place. Deleting and inserting at the same
        // position keeps the other slots on their rows.
        SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(slot), 0);
        SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(slot),
                     reinterpret_cast<LPARAM>(line.c_str()));
    }
}

void LiveWindows::sampleMeters() {
    RackState& r = rack_;
    // The meters are fed whether or not the load window is open, so it has figures to show as soon
    // as it opens.
    for (int slot = 0; slot < kSlotCount; ++slot)
        meters_[slot].add(r.slotLoad[slot].take());
    if (loadWindow_)
        refreshLoadWindow(
            blockPeriodTicks(cycleCounterTicksPerMicrosecond() * 1e6, r.blockSize, r.sampleRate));
}

// --- Shared -----------------------------------------------------------------------------

// A learned foot switch or a recalled scene changes bypass and mutes off this thread: the
// buttons follow the flags.
void LiveWindows::refreshSwitchLooks() {
    RackState& r = rack_;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        VstPlug* plug = r.slotPlugs[slot];
        HWND panel = static_cast<HWND>(r.slotPanels[slot]);
        if (!plug || !panel)
            continue;
        const UINT look = plug->bypassed.load() ? BST_CHECKED : BST_UNCHECKED;
        // Compared first, so an unchanged button is not redrawn. CheckDlgButton sends no click
        // notification, so showing the flag does not act as a press that would change it again.
        if (IsDlgButtonChecked(panel, IDC_BYPASS) != look)
            CheckDlgButton(panel, IDC_BYPASS, look);
    }
    // The position in this array is the chain number, so the order of the ids must follow the
    // chains.
    const int muteIds[kChainCount] = {IDC_MUTE_0, IDC_MUTE_1, IDC_MUTE_2, IDC_MUTE_3};
    for (int k = 0; k < kChainCount; ++k) {
        const UINT look = r.chainInputMuted[k].load() ? BST_CHECKED : BST_UNCHECKED;
        if (IsDlgButtonChecked(rackWindow(), muteIds[k]) != look)
            CheckDlgButton(rackWindow(), muteIds[k], look);
    }
}

// A generic editor row's request to learn or forget a control.
void LiveWindows::takeEditorRequests() {
    RackState& r = rack_;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        VstPlug* plug = r.slotPlugs[slot];
        if (!plug)
            continue;
        // A request holds a parameter number, and -1 means none; 0 is a valid parameter, hence the
        // test for 0 or more. Resetting it after use makes each request act once.
        if (plug->learnRequest >= 0) {
            armLearn(r, control_, slot, plug->learnRequest);
            plug->learnRequest = -1;
        }
        if (plug->forgetRequest >= 0) {
            removeParameterBindings(control_, slot, plug->forgetRequest);
            plug->forgetRequest = -1;
            // Refilled here as the bindings may just have lost rows; a closed window is filled
            // when it is next opened.
            if (controlsWindow_)
                fillBindingList(controlsWindow_);
        }
    }
}

void LiveWindows::refreshLearnStatus() {
    if (!controlsWindow_)
        return;
    const std::string status = learnStatus(control_);
    // Compared with the text in the window itself, so no copy needs keeping and reopening the
    // window needs no reset.
    if (windowText(controlsWindow_, IDC_LEARN_STATUS) != status)
        SetDlgItemTextA(controlsWindow_, IDC_LEARN_STATUS, status.c_str());
}

HWND LiveWindows::rackWindow() const {
    return static_cast<HWND>(rack_.mainWindow);
}

// The module whose dialog templates made the rack window holds the live windows' too.
HINSTANCE LiveWindows::programInstance() const {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(rackWindow(), GWLP_HINSTANCE));
}

// Each window keeps its LiveWindows (the creation parameter) in DWLP_USER.
INT_PTR CALLBACK LiveWindows::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        return TRUE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer; it is still
    // null then, and they are left to the default handling.
    auto* live = reinterpret_cast<LiveWindows*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!live)
        return FALSE;
    switch (message) {
    case WM_CLOSE:
        live->onClose(window);
        return TRUE;
    case WM_COMMAND:
        live->onCommand(window, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

void LiveWindows::onClose(HWND window) {
    // Pairs the address of each window member with its kind, so the matching member itself can be
    // cleared. A new kind of window needs a pair here, or its member would keep a destroyed
    // handle.
    for (auto [shown, kind] :
         {std::pair{&scenesWindow_, kScenesWindow},
          std::pair{&controlsWindow_, kMidiControlsWindow},
          std::pair{&loadWindow_, kRackLoadWindow}, std::pair{&tempoWindow_, kTempoWindow}})
        if (window == *shown) {
            // The position has to be taken while the window still exists. The member is cleared
            // before DestroyWindow, so commands sent during the destruction match no window in
            // onCommand.
            places_.remember(window, kind);
            *shown = nullptr;
        }
    DestroyWindow(window);
}

void LiveWindows::onCommand(HWND window, int id, int notification) {
    // Dispatch goes by window handle. While a dialog is being created its member is still null, so
    // notifications from controls being set up then are dropped. The load window has no commands
    // of its own.
    if (window == scenesWindow_)
        onScenesCommand(window, id, notification);
    else if (window == controlsWindow_)
        onControlsCommand(window, id, notification);
    else if (window == tempoWindow_)
        onTempoCommand(window, id, notification);
}

// `window` is the member that holds this kind's handle: set here, cleared by onClose, and null
// exactly when the window is closed or could not be created. An open window is brought to the
// front, not created twice.
void LiveWindows::openWindow(HWND& window, int templateId, RackWindowKind kind) {
    if (window) {
        SetForegroundWindow(window);
        return;
    }
    window = CreateDialogParamA(programInstance(), MAKEINTRESOURCEA(templateId), rackWindow(),
                                windowProc, reinterpret_cast<LPARAM>(this));
    if (!window)
        return;
    if (templateId == IDD_SCENES) {
        fillSceneList(window, 0);
        fillControlCombo(window);
    } else if (templateId == IDD_MIDI_CONTROLS) {
        fillBindingList(window);
        refreshLearnStatus();
    } else if (templateId == IDD_TEMPO) {
        // Forgets what an earlier Tempo window showed. Without this, followTempo could find the
        // status and tap texts unchanged and leave the new window's fields empty.
        tempoShown_ = TempoShown{};
        fillTempoWindow(window);
        fillClockCombo(window);
        followTempo();
    } else if (templateId == IDD_RACK_LOAD) {
        // One empty row for each slot, which refreshLoadWindow replaces by position at the next
        // timer call.
        for (int slot = 0; slot < kSlotCount; ++slot)
            SendDlgItemMessageA(window, IDC_LOAD_LIST, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(""));
    }
    // Placed after it is filled and before it is shown, so the window does not appear at one spot
    // and jump to another.
    places_.place(rackWindow(), rack_.slotPanels, window, kind);
    ShowWindow(window, SW_SHOW);
}

void LiveWindows::installMenu() {
    // FALSE asks for the window's own copy of the system menu, which may be changed. Calling this
    // a second time would append the entries again.
    HMENU menu = GetSystemMenu(rackWindow(), FALSE);
    if (!menu)
        return;
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_SCENES, "Scenes...");
    AppendMenuA(menu, MF_STRING, IDM_TEMPO, "Tempo...");
    AppendMenuA(menu, MF_STRING, IDM_MIDI_CONTROLS, "MIDI Controls...");
    AppendMenuA(menu, MF_STRING, IDM_RACK_LOAD, "Rack load...");
}

bool LiveWindows::onSystemCommand(WPARAM command) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0x1012 is
    // compared as 0x1010. The menu ids must therefore have those bits zero. False tells the caller
    // that the command is not one of these.
    switch (command & 0xFFF0) {
    case IDM_SCENES:
        openWindow(scenesWindow_, IDD_SCENES, kScenesWindow);
        return true;
    case IDM_MIDI_CONTROLS:
        openWindow(controlsWindow_, IDD_MIDI_CONTROLS, kMidiControlsWindow);
        return true;
    case IDM_RACK_LOAD:
        openWindow(loadWindow_, IDD_RACK_LOAD, kRackLoadWindow);
        return true;
    case IDM_TEMPO:
        openWindow(tempoWindow_, IDD_TEMPO, kTempoWindow);
        return true;
    default:
        return false;
    }
}

void LiveWindows::onTimer() {
    // The order matters in this call: editor requests come before serviceLiveControl, so a control
    // armed here is already waiting when it runs, and the displays follow after it, so they show
    // its results at once.
    takeEditorRequests();
    processes_.onTimer(rack_, monotonicMilliseconds());
    const LiveService done = serviceLiveControl(rack_, control_, rack_.view);
    // A recall found here was not started from the window, so it is logged here and the recalled
    // scene becomes the list's selection.
    if (done.recalledScene > 0) {
        StatusLog(rack_, ("Scene " + std::to_string(done.recalledScene) + " recalled").c_str());
        if (scenesWindow_)
            fillSceneList(scenesWindow_, done.recalledScene);
    }
    if (scenesWindow_)
        followScenes(scenesWindow_);
    if (controlsWindow_ && bindingsShown_ != control_.midi.midiBindings.list())
        fillBindingList(controlsWindow_);
    if (done.bindingsChanged) {
        StatusLog(rack_, "MIDI control learned");
        if (controlsWindow_)
            fillBindingList(controlsWindow_);
    }
    refreshLearnStatus();
    refreshSwitchLooks();
    sampleMeters();
    // Runs before followTempo, so a clock just found or lost appears in the status text in the
    // same call.
    watchClock();
    followTempo();
}

void LiveWindows::showSlotMenu(HWND panel, VstPlug& plug, int x, int y) {
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuA(menu, MF_STRING, IDM_SLOT_KEY_ZONE, "Key zone...");
    AppendMenuA(menu, MF_STRING, IDM_SLOT_LEARN_BYPASS, "Learn bypass from MIDI");
    // Learning from the editor needs a loaded plug-in; bypass can be learned for an empty slot as
    // well.
    AppendMenuA(menu, MF_STRING | (plug.effect.load() ? 0 : MF_GRAYED), IDM_SLOT_LEARN_EDITOR,
                "Learn from plug-in editor");
    AppendMenuA(menu, MF_STRING, IDM_SLOT_FORGET, "Forget MIDI controls");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    // A plug-in of the other width runs in a host program of its own, whatever the choice.
    const bool otherWidth = plug.bridgedWidth() != LibraryWidth::unknown;
    // Ticked when the plug-in has its own process by choice or by need, and greyed when the width
    // leaves no choice.
    AppendMenuA(menu,
                MF_STRING | (plug.ownProcess || otherWidth ? MF_CHECKED : 0u) |
                    (otherWidth ? MF_GRAYED : 0u),
                IDM_SLOT_OWN_PROCESS, "Run in its own process");
    // Offered only for a crashed plug-in that ran in its own process; one that crashed inside the
    // rack's process is not restarted from here.
    AppendMenuA(menu, MF_STRING | (plug.crashed() && plug.gate().ownProcess() ? 0u : MF_GRAYED),
                IDM_SLOT_RESTART, "Restart plug-in");
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message.
    // Closing the menu without a choice gives 0, which matches no case below.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0, panel, nullptr));
    DestroyMenu(menu);
    const int slot = plug.slotIndex;
    switch (chosen) {
    case IDM_SLOT_KEY_ZONE:
        // Blocks until the dialog is closed. It edits the slot's own zone directly, so there is
        // nothing to copy back afterwards.
        DialogBoxParamA(programInstance(), MAKEINTRESOURCEA(IDD_KEY_ZONE), rackWindow(),
                        keyZoneProc, reinterpret_cast<LPARAM>(&control_.midi.keyZones[slot]));
        break;
    case IDM_SLOT_LEARN_BYPASS:
        armLearn(rack_, control_, slot, kBypassTarget);
        break;
    case IDM_SLOT_LEARN_EDITOR:
        armEditorLearn(rack_, control_, slot);
        break;
    case IDM_SLOT_OWN_PROCESS:
        // Flips the slot's stored choice, not where the plug-in runs at present; move reloads it
        // only if the two differ.
        processes_.move(rack_, slot, !plug.ownProcess);
        break;
    case IDM_SLOT_RESTART:
        processes_.restart(rack_, slot);
        break;
    case IDM_SLOT_FORGET:
        removeSlotBindings(control_, slot);
        if (controlsWindow_)
            fillBindingList(controlsWindow_);
        break;
    default:
        break;
    }
}

void LiveWindows::close() {
    // The loop runs over copies of the handles, so onClose may clear the members meanwhile. Going
    // through onClose also remembers each open window's place.
    for (HWND window : {scenesWindow_, controlsWindow_, loadWindow_, tempoWindow_})
        if (window)
            onClose(window);
}
