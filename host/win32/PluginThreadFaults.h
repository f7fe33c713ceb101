// The process's last-chance handler for a processor fault that no guarded call caught: one on a
// thread a plug-in started itself, at an address inside a plug-in library loaded here, parks
// that thread for good and marks the slot holding the library crashed; any other fault ends the
// program as it would without the handler.
#pragma once

// UI thread, at start-up: installs the handler (the unhandled-exception filter), keeping the one
// it replaces for every fault it does not take. This thread's own faults are never taken: it
// runs the window, which a parked thread would freeze.
void installPluginThreadFaults();
// UI thread (the loop timer): puts the handler back should a plug-in have set a filter of its
// own; that one is not called.
void keepPluginThreadFaults();
