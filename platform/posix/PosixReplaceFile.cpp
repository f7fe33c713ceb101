// Replacing a file on POSIX: fsync, then rename, which replaces the target atomically.
#include "platform/ReplaceFile.h"

#include <unistd.h>

bool flushFileToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool replaceFile(const char* completedPath, const char* targetPath) {
    return std::rename(completedPath, targetPath) == 0;
}
