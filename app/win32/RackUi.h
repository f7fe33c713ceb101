// What the program's windows work on: the one rack, its live control, the service set, the
// plug-in catalogue, the rack window's view, the live control windows and the places of the
// rack's own windows. Made once by the program
// and handed to the rack window and each slot panel as their creation parameter. User-interface
// thread only.
#pragma once

#include "app/win32/LiveWindows.h"
#include "app/win32/PluginFolderWindow.h"
#include "app/win32/RackWindow.h"
#include "app/win32/WindowPlaces.h"
#include "platform/Services.h"

struct LiveControl;
class Services;
struct PlugCatalogue;

struct RackUi {
    RackUi(RackState& rack_, LiveControl& liveControl_, const Services& services_,
           const PlugCatalogue& catalogue_)
        : rack(rack_), liveControl(liveControl_), services(services_), catalogue(catalogue_),
          view(rack_), places(services_.settings()), live(rack_, liveControl_, services_, places) {}
    RackUi(const RackUi&) = delete;
    RackUi& operator=(const RackUi&) = delete;

    RackState& rack;
    LiveControl& liveControl; // zones, bindings, learn and scenes
    const Services& services;
    const PlugCatalogue& catalogue; // where a loaded setup looks for a moved plug-in
    Win32RackView view;
    WindowPlaces places; // where the rack's own windows open
    LiveWindows live;
    // The "Plug-in folders" window, where the program has one (the rack window's tests have
    // none).
    PluginFolderWindow* folders = nullptr;
};

// The context a window keeps in DWLP_USER from its WM_INITDIALOG (null before).
inline RackUi* rackUiOf(HWND window) {
    return reinterpret_cast<RackUi*>(GetWindowLongPtrA(window, DWLP_USER));
}
