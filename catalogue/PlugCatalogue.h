// The process-wide plug-in catalogue: the scanned folders and plug-in files in menu order,
// and the counter that hands out their ids. User-interface thread only.
#pragma once

#include <cstdint>
#include <list>

#include "catalogue/CatalogueEntry.h"

// A doubly linked list of whole entries; the final sort must be stable.
using PlugCatalogue = std::list<CatalogueEntry>;

// The one catalogue of the process: empty before start-up, filled once by scanPluginFolder.
PlugCatalogue& plugCatalogue();

// The id last handed out by the scan; every new entry takes ++nextEntryId.
extern std::int32_t nextEntryId;
