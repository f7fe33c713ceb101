// Brings the stored chain pairs back into range after the driver changed.
#include "audio/ChainPairs.h"

#include "audio/RackState.h"

void validateChainPairs(RackState& r) {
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
}
