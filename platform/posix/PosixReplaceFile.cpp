// Replacing a file on POSIX: fsync, then rename, which replaces the target atomically; a
// target nobody may write is refused here (the rename itself would replace it).
#include "platform/ReplaceFile.h"

#include <sys/stat.h>
#include <unistd.h>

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
