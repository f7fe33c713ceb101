// The live control windows: "Scenes", "MIDI Controls" and "Rack load" from the rack window's
// system menu, the slot panel's right-click menu with its "Key zone" dialog, and the 40 ms
// service that refreshes them. User-interface thread only.
#pragma once

#include <windows.h>

class VstPlug;

// Adds the three commands to the rack window's system menu.
void installLiveControlMenu();
// The rack window's system menu command; true when it was one of ours.
bool onLiveSystemCommand(WPARAM command);
// Every 40 ms (the loop timer): MIDI's requests, learn, the switches' looks and the meters.
void onLiveTimer();
// The slot panel's right-click menu at screen position (x, y).
void showSlotLiveMenu(HWND panel, VstPlug& plug, int x, int y);
// Shutdown: closes the windows.
void closeLiveWindows();
