// The user-interface thread while it waits for a helper program's answer: the messages other
// threads send to its windows are handled then, and the rack's windows put commands off.
#pragma once

#include <windows.h>

// UI thread: true while this thread waits for a helper program's answer, when the messages
// other threads send to its windows are handled; a window then puts off what the user asked
// (deferWhileWaiting), so that no command runs inside another.
bool waitingOnHelperProgram();
// UI thread: posts the message back to `window` and says true while this thread waits for a
// helper program, so it is handled once the wait is over; false (handle it now) otherwise.
bool deferWhileWaiting(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
