// The rack's own windows placed from their templates' sizes, the rack window's and its slots'
// rectangles and the work area of the screen the rack is on.
#include "app/win32/WindowPlaces.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/WindowPlacement.h"
#include "platform/Settings.h"
#include "resources/resource.h"

namespace {

struct KindInfo {
    int templateId;
    const char* settingName;
};
const KindInfo kKinds[kRackWindowKinds] = {{IDD_SCENES, "Scenes"},
                                           {IDD_MIDI_CONTROLS, "MidiControls"},
                                           {IDD_RACK_LOAD, "RackLoad"},
                                           {IDD_PLUGIN_FOLDERS, "PluginFolders"},
                                           {IDD_TEMPO, "Tempo"}};

ScreenRect toScreenRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

ScreenRect windowRect(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return toScreenRect(r);
}

// The template's own size in dialog units (the cx and cy of its DLGTEMPLATEEX header); false
// when the module has no such template.
bool templateSize(HINSTANCE module, int templateId, short& cx, short& cy) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes || SizeofResource(module, found) < 26)
        return false;
    // Extended: dlgVer, signature (0xFFFF), helpID, exStyle, style, cDlgItems, x, y, cx, cy.
    // Plain: style, exStyle, cdit, x, y, cx, cy.
    const bool extended = bytes[2] == 0xFF && bytes[3] == 0xFF;
    const std::size_t at = extended ? 22 : 14;
    std::memcpy(&cx, bytes + at, sizeof cx);
    std::memcpy(&cy, bytes + at + 2, sizeof cy);
    return true;
}

// The outer size a window of that template has: its dialog units in the font of `sample` (a
// window of the same font and frame), plus the frame and caption `sample` has.
bool outerSize(HWND sample, int templateId, int& width, int& height) {
    short cx = 0, cy = 0;
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(sample, GWLP_HINSTANCE));
    if (!templateSize(module, templateId, cx, cy))
        return false;
    RECT units = {0, 0, cx, cy};
    MapDialogRect(sample, &units);
    RECT outer = {}, client = {};
    GetWindowRect(sample, &outer);
    GetClientRect(sample, &client);
    width = units.right + (outer.right - outer.left) - client.right;
    height = units.bottom + (outer.bottom - outer.top) - client.bottom;
    return true;
}

} // namespace

void WindowPlaces::place(HWND rackWindow, void* const (&panels)[16], HWND window,
                         RackWindowKind kind) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(rackWindow, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    ScreenRect slots = windowRect(static_cast<HWND>(panels[0]));
    for (void* panel : panels) {
        const ScreenRect r = windowRect(static_cast<HWND>(panel));
        slots = {std::min(slots.left, r.left), std::min(slots.top, r.top),
                 std::max(slots.right, r.right), std::max(slots.bottom, r.bottom)};
    }
    std::vector<PlacedWindow> windows(kRackWindowKinds);
    for (int k = 0; k < kRackWindowKinds; ++k) {
        PlacedWindow& w = windows[static_cast<std::size_t>(k)];
        if (!outerSize(window, kKinds[k].templateId, w.width, w.height))
            return;
        w.kept = settings_.readWindowPlace(kKinds[k].settingName, w.keptLeft, w.keptTop);
    }
    const ScreenRect at = placeWindows(toScreenRect(monitor.rcWork), windowRect(rackWindow), slots,
                                       windows)[static_cast<std::size_t>(kind)];
    SetWindowPos(window, nullptr, at.left, at.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const ScreenRect now = windowRect(window);
    placed_[kind] = {now.left, now.top};
    isPlaced_[kind] = true;
}

void WindowPlaces::remember(HWND window, RackWindowKind kind) {
    const ScreenRect now = windowRect(window);
    if (isPlaced_[kind] && now.left == placed_[kind].x && now.top == placed_[kind].y)
        return; // where it was put: nothing the user chose
    settings_.writeWindowPlace(kKinds[kind].settingName, now.left, now.top);
    placed_[kind] = {now.left, now.top};
}
