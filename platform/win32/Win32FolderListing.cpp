// Folder listing on Win32 for the plug-in scan: FindFirstFileW/FindNextFileW in the order the
// file system returns the names, GetFileAttributesW, and a folder's identity from its handle;
// names and paths are UTF-8 outside.
// Any thread: it keeps no state.
#include <windows.h>

#include <string>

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

    // The find data's attributes are those GetFileAttributesW gives for the name's path.
    std::vector<FoundName> findWithAttributes(const std::string& folder,
                                              const char* pattern) override {
        std::vector<FoundName> found;
        const std::string search = folder + "\\" + pattern;
        WIN32_FIND_DATAW data;
        HANDLE handle = FindFirstFileW(widePath(search).c_str(), &data);
        if (handle == INVALID_HANDLE_VALUE)
            return found;
        do {
            found.push_back(
                {utf8Path(data.cFileName), static_cast<std::uint32_t>(data.dwFileAttributes)});
        } while (FindNextFileW(handle, &data));
        FindClose(handle);
        return found;
    }

    std::uint32_t attributes(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
        return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes
                                                     : static_cast<std::uint32_t>(attributes);
    }

    // The volume serial number and file index, which a link to the folder shares.
    std::string identity(const std::string& path) override {
        HANDLE folder = CreateFileW(widePath(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder == INVALID_HANDLE_VALUE)
            return {};
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = GetFileInformationByHandle(folder, &info) != 0;
        CloseHandle(folder);
        if (!known)
            return {};
        return std::to_string(info.dwVolumeSerialNumber) + ":" +
               std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
    }
};

} // namespace

FolderListing& win32FolderListing() {
    static Win32FolderListing instance;
    return instance;
}
