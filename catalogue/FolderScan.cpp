// The plug-in folder scan: the stored or chosen folder, the two-pass recursive walk that enters
// each real folder once, the prune of empty folders and the stable sort into menu order.
// User-interface thread only.
#include "catalogue/FolderScan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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
bool fixPluginFolder(std::string& folder) {
    Settings& settings = services().settings();
    // An empty stored value names no folder; walking "" + "\*" would scan a drive's root.
    if (settings.readPluginFolder(folder) && !folder.empty())
        return true;
    folder.clear();
    if (!services().folderChooser().choosePluginFolder(folder) || folder.empty())
        return false;
    settings.writePluginFolder(folder); // not stored: the browser comes again next run
    return true;
}

// The folders this scan has entered, by identity: a link back to a folder already walked (a
// loop) is skipped instead of walked again and again.
std::set<std::string>& enteredFolders() {
    static std::set<std::string> entered;
    return entered;
}

// True the first time a folder is met in this scan; a folder of unknown identity always is.
bool enterOnce(FolderListing& listing, const std::string& path) {
    const std::string identity = listing.identity(path);
    return identity.empty() || enteredFolders().insert(identity).second;
}

bool isDirectory(FolderListing& listing, const std::string& path) {
    const std::uint32_t attributes = listing.attributes(path);
    return attributes != kInvalidAttributes && (attributes & kAttributeDirectory) != 0;
}

void scanSubFolders(FolderListing& listing, CatalogueEntry& folder) {
    const std::string base(folder.path);
    for (const std::string& name : listing.find(base, "*")) {
        const std::string full = base + "\\" + name;
        if (!isDirectory(listing, full) || name == "." || name == ".." || !enterOnce(listing, full))
            continue;
        CatalogueEntry entry;
        if (!copyField(entry.path, full) || !copyField(entry.name, name))
            continue;
        entry.isFolder = 1;
        entry.id = ++nextEntryId;
        entry.parentId = folder.id;
        ++folder.folderCount;
        scanFolder(entry); // depth first: its contents are numbered before the next name
        plugCatalogue().push_back(entry);
    }
}

void scanPluginFiles(FolderListing& listing, CatalogueEntry& folder) {
    const std::string base(folder.path);
    for (const std::string& name : listing.find(base, "*.dll")) {
        CatalogueEntry entry;
        if (!copyField(entry.path, base + "\\" + name) ||
            !copyField(entry.name, name.substr(0, name.rfind('.'))))
            continue;
        entry.isFolder = 0;
        entry.id = ++nextEntryId;
        entry.parentId = folder.id;
        ++folder.fileCount;
        plugCatalogue().push_back(entry);
    }
}

bool isEmptyFolder(const CatalogueEntry& e) {
    return e.isFolder == 1 && e.fileCount == 0 && e.folderCount == 0;
}

// Counts are not updated on removal, so only folders that directly held nothing go.
void pruneEmptyFolders(PlugCatalogue& catalogue) {
    for (;;) {
        const auto empty = std::find_if(catalogue.begin(), catalogue.end(), isEmptyFolder);
        if (empty == catalogue.end())
            return;
        catalogue.erase(empty);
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

void scanFolder(CatalogueEntry& folder) {
    FolderListing& listing = services().folders();
    scanSubFolders(listing, folder);
    scanPluginFiles(listing, folder);
}

void scanPluginFolder() {
    PlugCatalogue& catalogue = plugCatalogue();
    catalogue.clear();
    nextEntryId = 0;

    std::string folder;
    if (!fixPluginFolder(folder))
        return;
    CatalogueEntry root;
    if (!copyField(root.path, folder))
        return; // a folder the path field cannot hold is skipped like any other
    copyField(root.name, "(root)");
    root.isFolder = 1;
    root.id = 1;
    nextEntryId = 1;

    enteredFolders().clear();
    enterOnce(services().folders(), folder);
    scanFolder(root);
    enteredFolders().clear();
    catalogue.push_back(root);
    pruneEmptyFolders(catalogue);
    catalogue.sort(entryLess); // std::list::sort is a stable merge sort
}
