// The chain-pair rules: each chain's input and output pair must name a stereo pair the open
// driver has, and one that does not goes back to pair 0.
#pragma once

struct RackState;

// UI thread. Brings every stored chain input and output pair back into the driver's range.
void validateChainPairs(RackState& r);
