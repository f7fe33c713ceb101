// The plug-in folder scan: fixes the plug-in folders (stored settings, or the folder browser for
// the first), walks them into a PlugCatalogue, prunes empty folders and sorts the catalogue into
// menu order.
#pragma once

#include <string>
#include <vector>

#include "catalogue/CatalogueEntry.h"

class FolderListing;
class Services;
class Settings;
struct PlugCatalogue;

// What a scan found: the plug-in files in the catalogue, and one line per listed folder that
// could not be scanned (missing, unreadable, a path too long).
struct ScanReport {
    int folderCount = 0; // the folders listed
    int pluginCount = 0;
    std::vector<std::string> problems;
};

// UI thread; blocks on the folder browser when no first folder is stored. The plug-in folders
// in their listed order: the first is "Zarn.VstPath" (asked for and stored when there is none;
// empty list when the user cancels), the others the further folders stored beside it, each
// once.
std::vector<std::string> fixPluginFolders(const Services& services);
// UI thread. The stored list alone, as fixPluginFolders reads it, with no browser: empty when
// no first folder is stored and no further one either.
std::vector<std::string> readPluginFolders(Settings& settings);
// UI thread. Stores the list: the first folder as "Zarn.VstPath", the others beside it. False
// when the list is empty or a value could not be written.
bool storePluginFolders(Settings& settings, const std::vector<std::string>& folders);

// Any one thread at a time, with a listing that thread may use; allocates and blocks on the
// file system. Replaces the catalogue with the sorted scan of the folders. One folder is the
// root itself, as the catalogue always had it; with several, each listed folder is a folder of
// the root named by folderLabels, in listed order. A folder missing or unreadable gets a line
// of the report, and the others are scanned. A folder inside one listed before it is
// walked once, as part of the first.
ScanReport scanFolders(PlugCatalogue& catalogue, const std::vector<std::string>& folders,
                       FolderListing& listing);

// UI thread, at start-up; allocates and blocks on the file system (and on the folder browser
// the first time). Replaces the catalogue with the sorted scan of the plug-in folders, read and
// chosen through the settings, folder browser and folder listing of `services`.
ScanReport scanPluginFolders(PlugCatalogue& catalogue, const Services& services);
// The same, for the callers that want no report.
void scanPluginFolder(PlugCatalogue& catalogue, const Services& services);

// The menu names of listed folders: each one's last path part, with more of the path, from the
// end, for two that would otherwise read the same ("A\VSTPlugins", "B\VSTPlugins").
std::vector<std::string> folderLabels(const std::vector<std::string>& folders);
// Whether two folder paths name the same folder: case folded, trailing separators ignored.
bool sameFolder(const std::string& a, const std::string& b);
// Whether the folder is in the list already (by sameFolder).
bool listed(const std::vector<std::string>& folders, const std::string& folder);

// The catalogue's order: by parentId, folders before files, then names compared
// byte-wise with only A-Z folded to a-z. A strict weak ordering.
bool entryLess(const CatalogueEntry& a, const CatalogueEntry& b);
