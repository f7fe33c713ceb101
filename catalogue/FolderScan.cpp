// The plug-in folder scan: the stored or chosen folders, the two-pass recursive walk that enters
// each real folder once, the prune of empty folders and the stable sort into menu order.
#include "catalogue/FolderScan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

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
    static bool isDirectory(std::uint32_t attributes) {
        return attributes != kInvalidAttributes && (attributes & kAttributeDirectory) != 0;
    }

    // Each name's attributes are those of its full path, read with the listing where the
    // system gives them there (no query per name).
    void scanSubFolders(CatalogueEntry& folder) {
        const std::string base(folder.path);
        for (const FoundName& found : listing_.findWithAttributes(base, "*")) {
            const std::string& name = found.name;
            const std::string full = base + "\\" + name;
            if (!isDirectory(found.attributes) || name == "." || name == ".." || !enterOnce(full))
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

// With several folders the root's children are the listed folders, which keep their listed
// order (their ids rise in it); everything below them sorts as in one folder.
bool listedOrderLess(const CatalogueEntry& a, const CatalogueEntry& b) {
    if (a.parentId == 1 && b.parentId == 1)
        return a.id < b.id;
    return entryLess(a, b);
}

// A listed folder that exists and can be listed (a real folder lists at least "." or a name).
bool isReadableFolder(FolderListing& listing, const std::string& folder) {
    const std::uint32_t attributes = listing.attributes(folder);
    if (attributes == kInvalidAttributes || (attributes & kAttributeDirectory) == 0)
        return false;
    return !listing.find(folder, "*").empty();
}

std::string notScanned(const std::string& folder) {
    return "Plug-in folder not found or not readable: " + folder;
}

std::string withoutTrailingSeparators(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    return trimmed;
}

// The folder's last `depth` path parts ("Old\VSTPlugins" for depth 2); the whole path when it
// has no more.
std::string lastParts(const std::string& folder, std::size_t depth) {
    const std::string trimmed = withoutTrailingSeparators(folder);
    std::size_t start = trimmed.size();
    for (std::size_t part = 0; part < depth; ++part) {
        const std::size_t separator = trimmed.find_last_of("\\/", start == 0 ? 0 : start - 1);
        if (separator == std::string::npos || start == 0)
            return trimmed;
        start = separator;
    }
    return trimmed.substr(start + 1);
}

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

} // namespace

bool sameFolder(const std::string& a, const std::string& b) {
    return sameText(withoutTrailingSeparators(a), withoutTrailingSeparators(b));
}

std::vector<std::string> folderLabels(const std::vector<std::string>& folders) {
    std::vector<std::size_t> depth(folders.size(), 1);
    std::vector<std::string> labels(folders.size());
    for (bool clash = true; clash;) {
        for (std::size_t i = 0; i < folders.size(); ++i)
            labels[i] = lastParts(folders[i], depth[i]);
        clash = false;
        for (std::size_t i = 0; i < folders.size(); ++i)
            for (std::size_t j = i + 1; j < folders.size(); ++j)
                if (sameText(labels[i], labels[j])) {
                    // One more part of each, while either has one: the parents tell them apart.
                    const std::string wholeI = withoutTrailingSeparators(folders[i]);
                    const std::string wholeJ = withoutTrailingSeparators(folders[j]);
                    if (labels[i] != wholeI) {
                        ++depth[i];
                        clash = true;
                    }
                    if (labels[j] != wholeJ) {
                        ++depth[j];
                        clash = true;
                    }
                }
    }
    return labels;
}

bool entryLess(const CatalogueEntry& a, const CatalogueEntry& b) {
    if (a.parentId != b.parentId)
        return a.parentId < b.parentId;
    if (a.isFolder != b.isFolder)
        return a.isFolder > b.isFolder;
    return compareNames(a.name, b.name) < 0;
}

bool listed(const std::vector<std::string>& folders, const std::string& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& f) { return sameFolder(f, folder); });
}

std::vector<std::string> readPluginFolders(Settings& settings) {
    std::vector<std::string> folders;
    std::string first;
    // An empty stored value names no folder; walking "" + "\*" would scan a drive's root.
    if (settings.readPluginFolder(first) && !first.empty())
        folders.push_back(first);
    std::vector<std::string> more;
    if (settings.readMorePluginFolders(more))
        for (const std::string& folder : more)
            if (!folder.empty() && !listed(folders, folder))
                folders.push_back(folder);
    return folders;
}

std::vector<std::string> fixPluginFolders(const Services& services) {
    Settings& settings = services.settings();
    std::vector<std::string> folders = readPluginFolders(settings);
    std::string first;
    if (settings.readPluginFolder(first) && !first.empty())
        return folders;
    // No first folder: the browser, as at first start; the further ones follow the chosen one.
    if (!services.folderChooser().choosePluginFolder(first) || first.empty())
        return {};
    settings.writePluginFolder(first); // not stored: the browser comes again next run
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const std::string& f) { return sameFolder(f, first); }),
                  folders.end());
    folders.insert(folders.begin(), first);
    return folders;
}

bool storePluginFolders(Settings& settings, const std::vector<std::string>& folders) {
    if (folders.empty())
        return false;
    const bool first = settings.writePluginFolder(folders.front());
    const bool more = settings.writeMorePluginFolders(
        std::vector<std::string>(folders.begin() + 1, folders.end()));
    return first && more;
}

ScanReport scanFolders(PlugCatalogue& catalogue, const std::vector<std::string>& folders,
                       FolderListing& listing) {
    catalogue.entries.clear();
    catalogue.nextEntryId = 0;
    ScanReport report;
    if (folders.empty())
        return report;
    FolderWalk walk(catalogue, listing);
    CatalogueEntry root;
    // One folder is the root itself: its tree is the menu's top level.
    if (folders.size() == 1 && !copyField(root.path, folders.front()))
        return report; // a folder the path field cannot hold is skipped like any other
    root.isFolder = 1;
    root.id = 1;
    catalogue.nextEntryId = 1;
    copyField(root.name, "(root)");
    report.folderCount = static_cast<int>(folders.size());
    if (folders.size() == 1) {
        if (!isReadableFolder(listing, folders.front()))
            report.problems.push_back(notScanned(folders.front()));
        walk.enterOnce(folders.front());
        walk.scanFolder(root);
    } else {
        // Several folders: each is a folder of the root, named for the menu, in listed order.
        const std::vector<std::string> labels = folderLabels(folders);
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (!isReadableFolder(listing, folders[i])) {
                report.problems.push_back(notScanned(folders[i]));
                continue;
            }
            CatalogueEntry top;
            if (!copyField(top.path, folders[i]) || !copyField(top.name, labels[i])) {
                report.problems.push_back("Plug-in folder path too long: " + folders[i]);
                continue;
            }
            if (!walk.enterOnce(folders[i]))
                continue; // inside a folder listed before it: its plug-ins are there already
            top.isFolder = 1;
            top.id = ++catalogue.nextEntryId;
            top.parentId = root.id;
            ++root.folderCount;
            walk.scanFolder(top);
            catalogue.entries.push_back(top);
        }
    }
    catalogue.entries.push_back(root);
    pruneEmptyFolders(catalogue.entries);
    // std::list::sort is a stable merge sort.
    if (folders.size() == 1)
        catalogue.entries.sort(entryLess);
    else
        catalogue.entries.sort(listedOrderLess);
    for (const CatalogueEntry& e : catalogue.entries)
        if (!e.isFolder)
            ++report.pluginCount;
    return report;
}

void scanPluginFolder(PlugCatalogue& catalogue, const Services& services) {
    scanPluginFolders(catalogue, services);
}

ScanReport scanPluginFolders(PlugCatalogue& catalogue, const Services& services) {
    return scanFolders(catalogue, fixPluginFolders(services), services.folders());
}
