// Brings the stored routing selections back into range after the ports or the driver changed.
#include "audio/ChainPairs.h"
#include "audio/RackState.h"
#include "midi/MidiRouting.h"

namespace {

// A selection on a port position no longer selected moves to the same channel of the last
// position that is (none stays none).
void lowerIntoRange(MidiRoute& route, std::int32_t limit) {
    std::int32_t selection = route.selection.load();
    while (selection >= 16 && selection >= limit)
        selection -= 16;
    route.selection = selection;
}

} // namespace

void validateRouting(RackState& r) {
    validateChainPairs(r);
    for (MidiRoute& route : r.midiRoutes)
        lowerIntoRange(route, r.midiSelectionLimit);
    lowerIntoRange(r.controlRoute, r.midiSelectionLimit);
}
