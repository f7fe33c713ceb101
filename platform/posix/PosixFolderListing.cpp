// Folder listing on POSIX: names in readdir order (the file system's), Windows wildcards,
// "\" read as "/", and the directory bit and a folder's identity from stat. Any thread: it keeps
// no state.
#include "platform/posix/PosixFolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

std::string toPosixPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Only ASCII letters fold, whatever the locale; the bytes of a UTF-8 sequence pass through
// unchanged and must match exactly.
unsigned char foldCase(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

class PosixFolderListing final : public FolderListing {
  public:
    std::vector<std::string> find(const std::string& folder, const char* pattern) override {
        std::vector<std::string> names;
        DIR* dir = opendir(toPosixPath(folder).c_str());
        if (!dir)
            return names;
        // The entries "." and ".." come through here too and are listed when the pattern fits
        // them, as "*" does, so a recursive walk must skip them.
        while (const dirent* entry = readdir(dir)) {
            if (wildcardMatches(pattern, entry->d_name))
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
        return names;
    }

    std::uint32_t attributes(const std::string& path) override {
        struct stat info;
        if (stat(toPosixPath(path).c_str(), &info) != 0)
            return kInvalidAttributes;
        constexpr std::uint32_t kAttributeNormal = 0x80;
        return S_ISDIR(info.st_mode) ? kAttributeDirectory : kAttributeNormal;
    }

    std::string identity(const std::string& path) override {
        struct stat info;
        if (stat(toPosixPath(path).c_str(), &info) != 0)
            return {};
        // Two paths to one folder, say through a symbolic link, give the same text, since stat
        // follows links. The colon keeps device 1, inode 23 apart from device 12, inode 3.
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
};

} // namespace

bool wildcardMatches(const char* pattern, const char* name) {
    // Greedy match with one backtrack point: the last "*" seen.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            // The star first takes no characters; each later mismatch makes it take one more.
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && foldCase(*pattern) == foldCase(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            // With "*.dll" against "a.b.dll", the first dot matches but "b" is not "d", so the
            // star grows past that dot and the match succeeds at the second.
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can remain.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

FolderListing& posixFolderListing() {
    static PosixFolderListing instance;
    return instance;
}
