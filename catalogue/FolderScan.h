// The plug-in folder scan: fixes the plug-in folder (stored setting or folder browser), walks
// it into PlugCatalogue, prunes empty folders and sorts the catalogue into menu order.
#pragma once

#include "catalogue/CatalogueEntry.h"

// UI thread, once at start-up; allocates and blocks on the file system (and on the folder
// browser the first time). Replaces the catalogue with the sorted scan of the plug-in folder.
void scanPluginFolder();

// UI thread. Appends the entries for the folder's contents (recursively, depth first) to
// PlugCatalogue and counts them into the folder's fileCount and folderCount.
void scanFolder(CatalogueEntry& folder);

// The catalogue's order: by parentId, folders before files, then names compared
// byte-wise with only A-Z folded to a-z. A strict weak ordering.
bool entryLess(const CatalogueEntry& a, const CatalogueEntry& b);
