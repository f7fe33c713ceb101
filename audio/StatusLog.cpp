// Forwards progress lines to the rack window, when there is one.
#include "audio/StatusLog.h"

#include "audio/RackState.h"
#include "audio/RackView.h"

void StatusLog(const RackState& r, const char* text) {
    if (RackView* view = r.view)
        view->statusLog(text);
}
