// Files on Win32, by their UTF-8 path through the wide calls: _wfopen, _wremove, _commit, and
// MoveFileExW, which may replace an existing target; a read-only target is refused here
// (Wine's rename would replace it).
#include "platform/ReplaceFile.h"

#include <io.h>
#include <windows.h>

#include "platform/win32/WidePaths.h"

std::FILE* openFile(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0')
        return nullptr;
    return _wfopen(widePath(path).c_str(), widePath(mode).c_str());
}

bool removeFile(const char* path) {
    return path != nullptr && *path != '\0' && _wremove(widePath(path).c_str()) == 0;
}

bool flushFileToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool replaceFile(const char* completedPath, const char* targetPath) {
    const std::wstring target = widePath(targetPath);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    return MoveFileExW(widePath(completedPath).c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
