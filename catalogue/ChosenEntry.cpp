// Loading the plug-in chosen from the menu into the slot whose button was pressed.
// User-interface thread only.
#include "catalogue/ChosenEntry.h"

#include "catalogue/PlugCatalogue.h"
#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"

int loadChosenEntry(VstPlug& plug, const PlugCatalogue& catalogue, int id, MessageBoxes& boxes) {
    for (const CatalogueEntry& entry : catalogue.entries) {
        if (entry.id == id)
            return plug.loadPlugin(entry.path);
    }
    return boxes.show("Menu error", "hmm", kBoxOk);
}
