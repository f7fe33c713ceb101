// Dynamic libraries: load a plug-in library, find an export, release it.
// User-interface thread (or a test's own); never the audio thread. LoadedLibrary owns one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using LibraryHandle = void*;

class DynamicLibraries {
  public:
    virtual ~DynamicLibraries() = default;
    // Null when the library cannot be loaded. The path is UTF-8.
    virtual LibraryHandle load(const char* path) = 0;
    // Right after a load of path failed on this thread: why, in a few words for the user
    // ("the file was not found", "not a 32-bit Windows library" in the 32-bit program, ...).
    virtual std::string loadFailure(const char* path) = 0;
    // The first bytes of the file at path, read before it is loaded (its header tells its
    // width): how many were read into buffer, 0 when the file cannot be read.
    virtual std::size_t readStart(const char* path, unsigned char* buffer, std::size_t size) = 0;
    // Null when the library has no such export.
    virtual void* findExport(LibraryHandle library, const char* name) = 0;
    virtual void release(LibraryHandle library) = 0;
    // Where a loaded library's image lies in memory, [begin, end); false when the platform
    // does not say.
    virtual bool imageRange(LibraryHandle, std::uintptr_t& begin, std::uintptr_t& end) {
        begin = end = 0;
        return false;
    }
};
