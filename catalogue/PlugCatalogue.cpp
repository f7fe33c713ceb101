// The process-wide plug-in catalogue and its id counter.
// User-interface thread only.
#include "catalogue/PlugCatalogue.h"

std::int32_t nextEntryId = 0;

PlugCatalogue& plugCatalogue() {
    static PlugCatalogue instance;
    return instance;
}
