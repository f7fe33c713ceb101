// Putting a completed file in place of another: flushing it to the disk, then replacing the
// target with it in one step. User-interface thread; blocks on the file system.
#pragma once

#include <cstdio>

// Flushes the stream's buffer and asks the system to write the file's data to the disk.
bool flushFileToDisk(std::FILE* file);
// Moves completedPath over targetPath, replacing an existing target unless it is read-only.
// False when the move failed or was refused; the target is then as it was.
bool replaceFile(const char* completedPath, const char* targetPath);
