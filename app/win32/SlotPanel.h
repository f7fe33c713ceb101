// The slot panel (dialog template 135): the procedure that turns each button and combo of a
// slot into calls of the slot's VstPlug. User-interface thread only.
#pragma once

#include <windows.h>

// The panel's context is the RackUi passed as the creation parameter (CreateDialogParam's
// lParam), which must outlive it; its slot is the VstPlug in its GWLP_USERDATA. Does nothing
// with a slot before the start-up has attached one, nor without a context.
INT_PTR CALLBACK slotPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the panel anew from its slot: the name on the load button, the program list with the
// current program chosen, and the bypass and editor looks. Leaves the slot as it is.
void showSlotPanel(HWND panel);
