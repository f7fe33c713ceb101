// Replacing a file on Win32: _commit, then MoveFileExA, which may replace an existing target.
#include "platform/ReplaceFile.h"

#include <io.h>
#include <windows.h>

bool flushFileToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool replaceFile(const char* completedPath, const char* targetPath) {
    return MoveFileExA(completedPath, targetPath,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
