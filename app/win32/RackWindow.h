// The rack window (dialog template 134): its procedure, the two lists filled at start-up, and
// the RackView that the audio engine and the MIDI routing see. User-interface thread only.
#pragma once

#include <windows.h>

class RackView;

INT_PTR CALLBACK rackWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Appends every installed ASIO driver's name to the driver combo; selects none.
void fillDriverList();
// Appends every MIDI input device's product name to the "MIDI Drivers" list; selects none.
void fillMidiPortList();

// The rack window's controls, reached through rack().mainWindow and rack().slotPanels.
RackView& win32RackView();
