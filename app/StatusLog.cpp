// Forwards progress lines to the rack window, when there is one.
#include "app/StatusLog.h"

#include "app/RackView.h"
#include "platform/Services.h"

void StatusLog(const char* text) {
    if (RackView* view = services().view)
        view->statusLog(text);
}
