// Folder listing for the plug-in scan: the names a wildcard search finds, in the order the
// file system returns them, and the attribute query by path. The listings keep no state: the
// start-up scan calls them on the user-interface thread, a rescan on its own thread.
// Paths use the Windows separator "\"; the POSIX listing translates it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

class FolderListing {
  public:
    virtual ~FolderListing() = default;
    // Names (not paths) matching "folder\pattern", e.g. pattern "*" or "*.dll". Empty when the
    // folder is missing, cannot be read or nothing matches.
    virtual std::vector<std::string> find(const std::string& folder, const char* pattern) = 0;
    // The attribute bits of a path, kInvalidAttributes when the query fails.
    virtual std::uint32_t attributes(const std::string& path) = 0;
    // What a folder really is, whatever path leads to it (its volume and file number), so a
    // walk can tell a folder it has entered before through a link; empty when unknown.
    virtual std::string identity(const std::string& path) {
        (void)path;
        return {};
    }
};
