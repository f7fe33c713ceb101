// Folder listing for the plug-in scan: the names a wildcard search finds, in the order the
// file system returns them, and the attribute query by path. The listings keep no state: the
// start-up scan calls them on the user-interface thread, a rescan on its own thread.
// Paths use the Windows separator "\"; the POSIX listing translates it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// A name a search found, with its attribute bits (kInvalidAttributes when unknown).
struct FoundName {
    std::string name;
    std::uint32_t attributes = kInvalidAttributes;
};

class FolderListing {
  public:
    virtual ~FolderListing() = default;
    // Names (not paths) matching "folder\pattern", e.g. pattern "*" or "*.dll". Empty when the
    // folder is missing, cannot be read or nothing matches.
    virtual std::vector<std::string> find(const std::string& folder, const char* pattern) = 0;
    // The attribute bits of a path, kInvalidAttributes when the query fails.
    virtual std::uint32_t attributes(const std::string& path) = 0;
    // The names `find` gives, each with the attribute bits `attributes` gives for its path
    // ("folder\name"). A listing whose search returns them with the names (Win32's find data)
    // answers without a query per name.
    virtual std::vector<FoundName> findWithAttributes(const std::string& folder,
                                                      const char* pattern) {
        std::vector<FoundName> found;
        for (std::string& name : find(folder, pattern)) {
            const std::uint32_t bits = attributes(folder + "\\" + name);
            found.push_back({std::move(name), bits});
        }
        return found;
    }
    // What a folder really is, whatever path leads to it (its volume and file number), so a
    // walk can tell a folder it has entered before through a link; empty when unknown.
    virtual std::string identity(const std::string& path) {
        (void)path;
        return {};
    }
};
