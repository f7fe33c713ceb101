// Brings the stored routing selections back into range after the ports or the driver changed.
#include "app/RackState.h"
#include "midi/MidiRouting.h"

void validateRouting() {
    RackState& r = rack();
    const std::int32_t lastInputPair = r.driverInputCount / 2 - 1;
    const std::int32_t lastOutputPair = r.driverOutputCount / 2 - 1;
    for (int k = 0; k < kChainCount; ++k) {
        const std::int32_t in = r.chainInputPair[k].load();
        if (in < 0 || in > lastInputPair)
            r.chainInputPair[k] = 0;
        const std::int32_t out = r.chainOutputPair[k].load();
        if (out < 0 || out > lastOutputPair)
            r.chainOutputPair[k] = 0;
    }
    for (MidiRoute& route : r.midiRoutes) {
        std::int32_t selection = route.selection.load();
        while (selection >= 16 && selection >= r.midiSelectionLimit)
            selection -= 16;
        route.selection = selection;
    }
}
