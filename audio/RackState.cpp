// The process-wide rack record.
#include "audio/RackState.h"

RackState& rack() {
    static RackState instance;
    return instance;
}
