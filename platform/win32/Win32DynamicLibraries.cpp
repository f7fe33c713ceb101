// Dynamic libraries on Win32: LoadLibraryA, GetProcAddress, FreeLibrary. Part of the core in
// the win32 tree because every Windows-side test that loads a plug-in needs it.
#include <windows.h>

#include "platform/DynamicLibraries.h"
#include "platform/win32/Win32Services.h"

namespace {

class Win32DynamicLibraries final : public DynamicLibraries {
  public:
    // UI thread.
    LibraryHandle load(const char* path) override {
        // A library with a missing dependency fails quietly instead of raising a system box.
        DWORD previous = 0;
        const bool modeSet =
            SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != 0;
        HMODULE module = LoadLibraryA(path);
        if (modeSet)
            SetThreadErrorMode(previous, nullptr);
        return reinterpret_cast<LibraryHandle>(module);
    }
    // UI thread.
    void* findExport(LibraryHandle library, const char* name) override {
        if (!library)
            return nullptr;
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    }
    // UI thread, or the audio thread for a library retired during a block.
    void release(LibraryHandle library) override {
        if (library)
            FreeLibrary(static_cast<HMODULE>(library));
    }
};

} // namespace

DynamicLibraries& win32DynamicLibraries() {
    static Win32DynamicLibraries instance;
    return instance;
}
