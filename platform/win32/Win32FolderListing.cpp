// Folder listing on Win32 for the plug-in scan: FindFirstFileW/FindNextFileW in the order the
// file system returns the names, and GetFileAttributesW; names and paths are UTF-8 outside.
// User-interface thread only.
#include <windows.h>

#include "platform/FolderListing.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"

namespace {

class Win32FolderListing final : public FolderListing {
  public:
    std::vector<std::string> find(const std::string& folder, const char* pattern) override {
        std::vector<std::string> names;
        const std::string search = folder + "\\" + pattern;
        WIN32_FIND_DATAW found;
        HANDLE handle = FindFirstFileW(widePath(search).c_str(), &found);
        if (handle == INVALID_HANDLE_VALUE)
            return names;
        do {
            names.push_back(utf8Path(found.cFileName));
        } while (FindNextFileW(handle, &found));
        FindClose(handle);
        return names;
    }

    std::uint32_t attributes(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
        return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes
                                                     : static_cast<std::uint32_t>(attributes);
    }
};

} // namespace

FolderListing& win32FolderListing() {
    static Win32FolderListing instance;
    return instance;
}
