// Replacing a file on Win32: _commit, then MoveFileExA, which may replace an existing target;
// a read-only target is refused here (Wine's rename would replace it).
#include "platform/ReplaceFile.h"

#include <io.h>
#include <windows.h>

bool flushFileToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool replaceFile(const char* completedPath, const char* targetPath) {
    const DWORD attributes = GetFileAttributesA(targetPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    return MoveFileExA(completedPath, targetPath,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
