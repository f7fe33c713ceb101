// What the program's windows work on: the one rack, its live control, the service set, the
// plug-in catalogue, the rack window's view and the live control windows. Made once by the program
// and handed to the rack window and each slot panel as their creation parameter. User-interface
// thread only.
#pragma once

#include "app/win32/LiveWindows.h"
#include "app/win32/RackWindow.h"

struct LiveControl;
class Services;
struct PlugCatalogue;

struct RackUi {
    RackUi(RackState& rack_, LiveControl& liveControl_, const Services& services_,
           const PlugCatalogue& catalogue_)
        : rack(rack_), liveControl(liveControl_), services(services_), catalogue(catalogue_),
          view(rack_), live(rack_, liveControl_, services_) {}
    RackUi(const RackUi&) = delete;
    RackUi& operator=(const RackUi&) = delete;

    RackState& rack;
    LiveControl& liveControl; // zones, bindings, learn and scenes
    const Services& services;
    const PlugCatalogue& catalogue; // where a loaded setup looks for a moved plug-in
    Win32RackView view;
    LiveWindows live;
};

// The context a window keeps in DWLP_USER from its WM_INITDIALOG (null before).
inline RackUi* rackUiOf(HWND window) {
    return reinterpret_cast<RackUi*>(GetWindowLongPtrA(window, DWLP_USER));
}
