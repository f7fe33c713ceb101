// The Setup "Load" and "Save" commands of the rack window: the system's open-file and
// save-file dialogs for rack setups, opening in the remembered setup folder, then the load or
// save itself. User-interface thread only; modal.
#pragma once

struct PlugCatalogue;

// The program's plug-in catalogue, filled at start-up, where a loaded setup looks for a
// plug-in moved since the save; here until the rack window is handed the program's own.
PlugCatalogue& programCatalogue();

// Shows "Load Rack Setup..."; on a confirmed choice loads the setup and remembers its folder.
void loadSetupFromDialog();
// Shows "Save Rack Setup..."; on a confirmed choice saves the rack and remembers its folder.
void saveSetupFromDialog();
