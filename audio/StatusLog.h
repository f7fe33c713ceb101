// The progress log of the rack window. User-interface thread only.
#pragma once

void StatusLog(const char* text);
