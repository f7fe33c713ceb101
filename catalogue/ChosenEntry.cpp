// Loading the plug-in chosen from the menu into the slot whose button was pressed.
// User-interface thread only.
#include "catalogue/ChosenEntry.h"

#include "catalogue/PlugCatalogue.h"
#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"

int loadChosenEntry(VstPlug& plug, int id) {
    for (const CatalogueEntry& entry : plugCatalogue()) {
        if (entry.id == id)
            return plug.loadPlugin(entry.path);
    }
    return services().boxes().show("Menu error", "hmm", kBoxOk);
}
