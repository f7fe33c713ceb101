// Files on POSIX, whose paths are bytes (UTF-8 here): fopen, remove, fsync, then rename, which
// replaces the target atomically; a target nobody may write is refused here (the rename itself
// would replace it).
#include "platform/ReplaceFile.h"

#include <sys/stat.h>
#include <unistd.h>

std::FILE* openFile(const char* path, const char* mode) {
    return path != nullptr && *path != '\0' ? std::fopen(path, mode) : nullptr;
}

bool removeFile(const char* path) {
    return path != nullptr && *path != '\0' && std::remove(path) == 0;
}

bool flushFileToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool replaceFile(const char* completedPath, const char* targetPath) {
    struct stat target;
    if (stat(targetPath, &target) == 0 && S_ISREG(target.st_mode) &&
        (target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return std::rename(completedPath, targetPath) == 0;
}
