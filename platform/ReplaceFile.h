// Files by their path, which is UTF-8 text as every path of the rack (Windows opens it through
// its wide calls, so a folder named in letters outside the ANSI code page works): opening and
// removing one, and putting a completed file in place of another, flushing it to the disk
// first and then replacing the target in one step. User-interface thread; blocks on the file
// system.
#pragma once

#include <cstdio>

// std::fopen by a UTF-8 path; `mode` as fopen's ("rb", "wb"). Null when it cannot be opened.
std::FILE* openFile(const char* path, const char* mode);
// True when the file was removed.
bool removeFile(const char* path);
// Flushes the stream's buffer and asks the system to write the file's data to the disk.
bool flushFileToDisk(std::FILE* file);
// Moves completedPath over targetPath, replacing an existing target unless it is read-only.
// False when the move failed or was refused; the target is then as it was.
bool replaceFile(const char* completedPath, const char* targetPath);
