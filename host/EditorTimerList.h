// The process-wide list of slot idle timers, {timer id, slot}, and the callback all of them
// share. User-interface thread only (the timers fire while that thread dispatches messages).
#pragma once

#include <list>

#include "platform/IdleTimers.h"

class VstPlug;

struct EditorTimerEntry {
    TimerId timerId;
    VstPlug* plug;
};

using EditorTimerList = std::list<EditorTimerEntry>;

// The one list; exists, empty, before any slot is made.
EditorTimerList& editorTimerList();

// Removes every entry with this timer id.
void removeEditorTimers(TimerId timer);

// The callback of every slot idle timer: gives idle time to each ready slot whose entry
// carries this timer id.
void editorTimerProc(TimerId timer);
