// The process-wide list of slot idle timers and their shared callback.
// User-interface thread only.
#include "host/EditorTimerList.h"

#include "host/VstPlug.h"

EditorTimerList& editorTimerList() {
    static EditorTimerList list;
    return list;
}

void removeEditorTimers(TimerId timer) {
    editorTimerList().remove_if(
        [timer](const EditorTimerEntry& entry) { return entry.timerId == timer; });
}

void editorTimerProc(TimerId timer) {
    EditorTimerList& list = editorTimerList();
    // editorIdle may run a plug-in that closes its editor or even destroys windows; take the
    // next entry before the call so that a removal of the current one cannot break the walk.
    for (auto it = list.begin(); it != list.end();) {
        auto next = std::next(it);
        VstPlug* plug = it->timerId == timer ? it->plug : nullptr;
        if (plug && plug->handOver.isReady()) {
            plug->editorIdle();
            plug->takeDisplayChange();
        }
        it = next;
    }
}
