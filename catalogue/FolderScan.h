// The plug-in folder scan: fixes the plug-in folder (stored setting or folder browser), walks
// it into a PlugCatalogue, prunes empty folders and sorts the catalogue into menu order.
#pragma once

#include "catalogue/CatalogueEntry.h"

class Services;
struct PlugCatalogue;

// UI thread, once at start-up; allocates and blocks on the file system (and on the folder
// browser the first time). Replaces the catalogue with the sorted scan of the plug-in folder,
// read and chosen through the settings, folder browser and folder listing of `services`.
void scanPluginFolder(PlugCatalogue& catalogue, const Services& services);

// The catalogue's order: by parentId, folders before files, then names compared
// byte-wise with only A-Z folded to a-z. A strict weak ordering.
bool entryLess(const CatalogueEntry& a, const CatalogueEntry& b);
