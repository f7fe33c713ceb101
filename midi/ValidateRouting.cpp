// Brings the stored routing selections back into range after the ports or the driver changed.
#include "audio/ChainPairs.h"
#include "audio/RackState.h"
#include "midi/MidiRouting.h"

void validateRouting() {
    validateChainPairs();
    RackState& r = rack();
    for (MidiRoute& route : r.midiRoutes) {
        std::int32_t selection = route.selection.load();
        while (selection >= 16 && selection >= r.midiSelectionLimit)
            selection -= 16;
        route.selection = selection;
    }
}
