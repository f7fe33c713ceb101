// Forwards progress lines to the rack window, when there is one.
#include "audio/StatusLog.h"

#include "audio/RackState.h"
#include "audio/RackView.h"

void StatusLog(const char* text) {
    if (RackView* view = rack().view)
        view->statusLog(text);
}
