// The process-wide rack record.
#include "app/RackState.h"

RackState& rack() {
    static RackState instance;
    return instance;
}
