// The plug-in popup menu: built once from the catalogue (a submenu per folder, an item per
// plug-in file) and shared by all slots, which pop it up to load a plug-in. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

class PluginChooser;

// The root of the plug-in menu; null until buildPluginMenu runs.
extern HMENU pluginMenu;
// The window that owns the menu while it is up: the rack window, set by the program once it
// exists (null: no owner).
extern HWND pluginMenuOwner;

// UI thread, once at start-up after the rack window exists; allocates and blocks (scan).
// Scans the plug-in folder and builds pluginMenu from the catalogue's root.
void buildPluginMenu();

// UI thread. Appends to the menu the catalogue entries held by the folder with that id:
// a popup item per sub-folder (filled before it is attached), a string item per plug-in.
void fillMenu(HMENU menu, std::int32_t folderId);

// UI thread; runs the menu's own message loop until the user chooses or dismisses. Pops the
// plug-in menu up at the cursor, owned by the rack window; the chosen entry id, 0 for none.
int trackPluginMenu();

// The PluginChooser of the program, for slotWindows().pluginMenu.
PluginChooser& win32PluginMenu();
