// The process-wide live control state of the MIDI routing.
#include "midi/LiveMidi.h"

LiveMidi& liveMidi() {
    static LiveMidi instance;
    return instance;
}
