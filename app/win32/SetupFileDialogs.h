// The Setup "Load" and "Save" commands of the rack window: the system's open-file and
// save-file dialogs for rack setups, opening in the remembered setup folder, then the load or
// save itself. User-interface thread only; modal.
#pragma once

struct LiveControl;
class Services;
struct PlugCatalogue;
struct RackState;

// Shows "Load Rack Setup..."; on a confirmed choice loads the setup (a plug-in moved since the
// save is looked for in `catalogue`) and remembers its folder.
void loadSetupFromDialog(RackState& rack, LiveControl& live, const Services& services,
                         const PlugCatalogue& catalogue);
// Shows "Save Rack Setup..."; on a confirmed choice saves the rack and remembers its folder.
void saveSetupFromDialog(RackState& rack, const LiveControl& live, const Services& services);
