// The plug-in popup menu: built once from the catalogue (a submenu per folder, an item per
// plug-in file) and shared by all slots, which pop it up to load a plug-in. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "catalogue/FolderScan.h"
#include "host/PluginChooser.h"

class Services;
struct PlugCatalogue;

// UI thread. Appends to the menu the catalogue entries held by the folder with that id:
// a popup item per sub-folder (filled before it is attached), a string item per plug-in.
void fillMenu(HMENU menu, PlugCatalogue& catalogue, std::int32_t folderId);

// UI thread; runs the menu's own message loop until the user chooses or dismisses. Pops the
// menu up at the cursor, owned by `owner` (the rack window; null: no owner); the chosen entry
// id, 0 for none.
int trackPluginMenu(HMENU menu, HWND owner);

// The plug-in menu as the program's slots pop it up: built from `catalogue`, whose chosen entry
// is loaded into the slot, an unknown one reported through the slot's message boxes. The
// catalogue outlives the menu; the menu's handles are its own and go with it.
class Win32PluginMenu final : public PluginChooser {
  public:
    explicit Win32PluginMenu(PlugCatalogue& catalogue) : catalogue_(catalogue) {}
    ~Win32PluginMenu() override;
    Win32PluginMenu(const Win32PluginMenu&) = delete;
    Win32PluginMenu& operator=(const Win32PluginMenu&) = delete;

    // UI thread, once at start-up after the rack window exists; allocates and blocks (scan).
    // Scans the plug-in folders into the catalogue (through `services`) and builds the menu
    // from the catalogue's root; a second build replaces the first.
    ScanReport build(const Services& services);
    // UI thread, between two messages and never while the menu is up; allocates. Takes the
    // catalogue of a rescan in place of the old one (whose entries `fresh` gets) and builds the
    // menu anew from it.
    void replaceCatalogue(PlugCatalogue& fresh);
    // UI thread: the menu is up (its own message loop runs), so it must not change now.
    bool tracking() const { return tracking_; }
    // The root of the menu; null until build runs.
    HMENU root() const { return root_; }
    int showPluginMenu(VstPlug& plug) override;
    // The window that owns the menu while it is up: the rack window, once it exists (null: no
    // owner).
    void setOwner(HWND owner) { owner_ = owner; }

  private:
    void rebuild();

    PlugCatalogue& catalogue_;
    HMENU root_ = nullptr;
    HWND owner_ = nullptr;
    bool tracking_ = false;
};
