// The crash reports of the sixteen slots, taken on the user-interface thread.
#include "app/SlotCrashReports.h"

#include "audio/RackState.h"
#include "audio/RackView.h"
#include "audio/StatusLog.h"
#include "host/VstPlug.h"

void reportCrashedSlots(RackState& r) {
    for (int i = 0; i < kSlotCount; ++i) {
        VstPlug* plug = r.slotPlugs[i];
        char line[kCrashReportBytes];
        if (!plug || !plug->takeCrashReport(line))
            continue;
        StatusLog(r, line);
        // The editor's windows go; the crashed plug-in is not asked to close them.
        if (plug->editorOpen && plug->crashed())
            plug->closeEditor();
        if (RackView* view = r.view)
            view->refreshSlotPanel(i);
    }
}
