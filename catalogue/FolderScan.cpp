// The plug-in folder scan: the stored or chosen folder, the two-pass recursive walk that enters
// each real folder once, the prune of empty folders and the stable sort into menu order.
// User-interface thread only.
#include "catalogue/FolderScan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <list>
#include <set>
#include <string>

#include "catalogue/PlugCatalogue.h"
#include "platform/FolderChooser.h"
#include "platform/FolderListing.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace {

// A name or path the fixed field cannot hold is refused rather than cut: a cut path would
// name another file, and a cut folder path would be walked as another folder.
template <std::size_t N> bool copyField(char (&field)[N], const std::string& text) {
    if (text.size() >= N)
        return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

// The stored folder, or the one the user picks in the browser (then stored). False when the
// user cancels: there is no folder to scan and nothing is stored.
bool fixPluginFolder(const Services& services, std::string& folder) {
    Settings& settings = services.settings();
    // An empty stored value names no folder; walking "" + "\*" would scan a drive's root.
    if (settings.readPluginFolder(folder) && !folder.empty())
        return true;
    folder.clear();
    if (!services.folderChooser().choosePluginFolder(folder) || folder.empty())
        return false;
    settings.writePluginFolder(folder); // not stored: the browser comes again next run
    return true;
}

// One walk of the plug-in folder: the catalogue it fills, the listing it reads, and the
// folders it has entered, by identity (a link back to a folder already walked, a loop, is
// skipped instead of walked again and again).
class FolderWalk {
  public:
    FolderWalk(PlugCatalogue& catalogue, FolderListing& listing)
        : catalogue_(catalogue), listing_(listing) {}

    // True the first time a folder is met in this walk; a folder of unknown identity always is.
    bool enterOnce(const std::string& path) {
        const std::string identity = listing_.identity(path);
        return identity.empty() || entered_.insert(identity).second;
    }

    // Appends the entries for the folder's contents (recursively, depth first) to the
    // catalogue and counts them into the folder's fileCount and folderCount.
    void scanFolder(CatalogueEntry& folder) {
        scanSubFolders(folder);
        scanPluginFiles(folder);
    }

  private:
    bool isDirectory(const std::string& path) const {
        const std::uint32_t attributes = listing_.attributes(path);
        return attributes != kInvalidAttributes && (attributes & kAttributeDirectory) != 0;
    }

    void scanSubFolders(CatalogueEntry& folder) {
        const std::string base(folder.path);
        for (const std::string& name : listing_.find(base, "*")) {
            const std::string full = base + "\\" + name;
            if (!isDirectory(full) || name == "." || name == ".." || !enterOnce(full))
                continue;
            CatalogueEntry entry;
            if (!copyField(entry.path, full) || !copyField(entry.name, name))
                continue;
            entry.isFolder = 1;
            entry.id = ++catalogue_.nextEntryId;
            entry.parentId = folder.id;
            ++folder.folderCount;
            scanFolder(entry); // depth first: its contents are numbered before the next name
            catalogue_.entries.push_back(entry);
        }
    }

    void scanPluginFiles(CatalogueEntry& folder) {
        const std::string base(folder.path);
        for (const std::string& name : listing_.find(base, "*.dll")) {
            CatalogueEntry entry;
            if (!copyField(entry.path, base + "\\" + name) ||
                !copyField(entry.name, name.substr(0, name.rfind('.'))))
                continue;
            entry.isFolder = 0;
            entry.id = ++catalogue_.nextEntryId;
            entry.parentId = folder.id;
            ++folder.fileCount;
            catalogue_.entries.push_back(entry);
        }
    }

    PlugCatalogue& catalogue_;
    FolderListing& listing_;
    std::set<std::string> entered_;
};

bool isEmptyFolder(const CatalogueEntry& e) {
    return e.isFolder == 1 && e.fileCount == 0 && e.folderCount == 0;
}

// Counts are not updated on removal, so only folders that directly held nothing go.
void pruneEmptyFolders(std::list<CatalogueEntry>& entries) {
    for (;;) {
        const auto empty = std::find_if(entries.begin(), entries.end(), isEmptyFolder);
        if (empty == entries.end())
            return;
        entries.erase(empty);
    }
}

unsigned char foldCase(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Negative, zero or positive as a sorts before, with or after b.
int compareNames(const char (&a)[kEntryNameBytes], const char (&b)[kEntryNameBytes]) {
    for (int i = 0; i < kEntryNameBytes; ++i) {
        const unsigned char ca = foldCase(a[i]);
        const unsigned char cb = foldCase(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

} // namespace

bool entryLess(const CatalogueEntry& a, const CatalogueEntry& b) {
    if (a.parentId != b.parentId)
        return a.parentId < b.parentId;
    if (a.isFolder != b.isFolder)
        return a.isFolder > b.isFolder;
    return compareNames(a.name, b.name) < 0;
}

void scanPluginFolder(PlugCatalogue& catalogue, const Services& services) {
    catalogue.entries.clear();
    catalogue.nextEntryId = 0;

    std::string folder;
    if (!fixPluginFolder(services, folder))
        return;
    CatalogueEntry root;
    if (!copyField(root.path, folder))
        return; // a folder the path field cannot hold is skipped like any other
    copyField(root.name, "(root)");
    root.isFolder = 1;
    root.id = 1;
    catalogue.nextEntryId = 1;

    FolderWalk walk(catalogue, services.folders());
    walk.enterOnce(folder);
    walk.scanFolder(root);
    catalogue.entries.push_back(root);
    pruneEmptyFolders(catalogue.entries);
    catalogue.entries.sort(entryLess); // std::list::sort is a stable merge sort
}
