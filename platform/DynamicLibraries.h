// Dynamic libraries: load a plug-in library, find an export, release it.
// User-interface thread; release may also run on the audio thread (a retired library).
#pragma once

using LibraryHandle = void*;

class DynamicLibraries {
  public:
    virtual ~DynamicLibraries() = default;
    // Null when the library cannot be loaded.
    virtual LibraryHandle load(const char* path) = 0;
    // Null when the library has no such export.
    virtual void* findExport(LibraryHandle library, const char* name) = 0;
    virtual void release(LibraryHandle library) = 0;
};
