// The slot panel (dialog template 135): the procedure that turns each button and combo of a
// slot into calls of the slot's VstPlug. User-interface thread only.
#pragma once

#include <windows.h>

// Finds its VstPlug in the panel window's user data; does nothing with a slot before the
// start-up has attached one.
INT_PTR CALLBACK slotPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the panel anew from its slot: the name on the load button, the program list with the
// current program chosen, and the bypass and editor looks. Leaves the slot as it is.
void showSlotPanel(HWND panel);
