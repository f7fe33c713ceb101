// The plug-in catalogue: the scanned folders and plug-in files in menu order, and the counter
// that hands out their ids. The program owns one; user-interface thread only.
#pragma once

#include <cstdint>
#include <list>

#include "catalogue/CatalogueEntry.h"

struct PlugCatalogue {
    // A doubly linked list of whole entries; the final sort must be stable. Empty before the
    // scan at start-up.
    std::list<CatalogueEntry> entries;
    // The id last handed out by the scan; every new entry takes ++nextEntryId.
    std::int32_t nextEntryId = 0;
};
