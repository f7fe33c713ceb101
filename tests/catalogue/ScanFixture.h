// Test set-up for the folder scan: a real temporary folder tree, a stored-settings double, a
// folder-browser double, and the catalogue read back as rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/PlugCatalogue.h"
#include "platform/FolderChooser.h"
#include "platform/Settings.h"

// The plug-in folders as a settings store would hold them, with every write recorded.
class MemorySettings final : public Settings {
  public:
    // While this is unset the store has no folder: the read returns false and leaves the caller's
    // string as it was.
    std::optional<std::string> pluginFolder;
    std::vector<std::string> pluginFolderWrites;

    bool readPluginFolder(std::string& folder) override {
        if (!pluginFolder)
            return false;
        folder = *pluginFolder;
        return true;
    }
    bool writePluginFolder(const std::string& folder) override {
        // The write is only recorded. pluginFolder keeps its value, so a later read still gives
        // what the test set, and the vector shows each write in order.
        pluginFolderWrites.push_back(folder);
        return true;
    }
    std::optional<std::vector<std::string>> morePluginFolders;
    std::vector<std::vector<std::string>> morePluginFolderWrites;
    bool readMorePluginFolders(std::vector<std::string>& folders) override {
        // Unset means no list is stored. A list that is set but empty reads as true with no
        // folders.
        if (!morePluginFolders)
            return false;
        folders = *morePluginFolders;
        return true;
    }
    bool writeMorePluginFolders(const std::vector<std::string>& folders) override {
        morePluginFolderWrites.push_back(folders);
        return true;
    }
    bool readBankPath(std::string&) override { return false; }
    bool writeBankPath(const std::string&) override { return false; }
    bool readSetupFolder(std::string&) override { return false; }
    bool writeSetupFolder(const std::string&) override { return false; }
};

// A folder browser that answers with a folder, or cancels when it has none.
class ScriptedChooser final : public FolderChooser {
  public:
    std::optional<std::string> answer;
    // Counts cancelled calls too, so a test can show that the browser was not opened at all.
    int calls = 0;

    bool choosePluginFolder(std::string& folder) override {
        ++calls;
        if (!answer)
            return false;
        folder = *answer;
        return true;
    }
};

// One catalogue entry as the tests compare it.
struct Row {
    int isFolder;
    int id;
    int parentId;
    std::string name;
    std::string path;
    int fileCount;
    int folderCount;
    bool operator==(const Row& o) const {
        return isFolder == o.isFolder && id == o.id && parentId == o.parentId && name == o.name &&
               path == o.path && fileCount == o.fileCount && folderCount == o.folderCount;
    }
};

// Copies the entries in catalogue order, so comparing two results checks order and ids as well as
// contents. The rows stay usable after the catalogue is replaced, which the rescan test relies on.
inline std::vector<Row> catalogueRows(const PlugCatalogue& catalogue) {
    std::vector<Row> rows;
    for (const CatalogueEntry& e : catalogue.entries)
        rows.push_back({e.isFolder, e.id, e.parentId, e.name, e.path, e.fileCount, e.folderCount});
    return rows;
}

inline std::vector<std::string> catalogueNames(const PlugCatalogue& catalogue) {
    std::vector<std::string> names;
    for (const CatalogueEntry& e : catalogue.entries)
        names.emplace_back(e.name);
    return names;
}

// Returns the first match in catalogue order, or null. isFolder must be exactly 0 or 1 as stored
// in the entry. The pointer leads into catalogue.entries, so use it only while the entries stay
// unchanged.
inline const CatalogueEntry* findEntry(const PlugCatalogue& catalogue, const std::string& name,
                                       int isFolder) {
    for (const CatalogueEntry& e : catalogue.entries)
        if (e.name == name && e.isFolder == isFolder)
            return &e;
    return nullptr;
}

// Lets a failed comparison print a row as text, for example: file 4 in 3 "d", then its path and
// both counts.
template <typename OStream> OStream& operator<<(OStream& os, const Row& r) {
    os << (r.isFolder ? "folder " : "file ") << r.id << " in " << r.parentId << " \"" << r.name
       << "\" " << r.path << " files " << r.fileCount << " folders " << r.folderCount;
    return os;
}
