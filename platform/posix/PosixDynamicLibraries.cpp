// dlopen-based dynamic libraries. Each plug-in gets its own symbol scope.
#include "platform/posix/PosixDynamicLibraries.h"

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Serves the library interface through the dlopen family, with plain file calls for reading a
// header. A failed load must be followed by loadFailure on the same thread, before another dl call
// replaces the pending error text.
class PosixDynamicLibraries final : public DynamicLibraries {
  public:
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    LibraryHandle load(const char* path) override { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
    std::string loadFailure(const char* path) override {
        // Fetched first, which also clears the pending error even when the missing-file text wins.
        const char* reason = dlerror();
        struct stat info = {};
        if (stat(path, &info) != 0)
            return "the file was not found";
        return reason ? reason : "not a loadable library";
    }
    std::size_t readStart(const char* path, unsigned char* buffer, std::size_t size) override {
        std::FILE* file = std::fopen(path, "rb");
        if (!file)
            return 0;
        const std::size_t read = std::fread(buffer, 1, size, file);
        std::fclose(file);
        return read;
    }
    void* findExport(LibraryHandle library, const char* name) override {
        // A null handle can mean RTLD_DEFAULT to dlsym, which would search the global scope.
        return library ? dlsym(library, name) : nullptr;
    }
    void release(LibraryHandle library) override {
        if (library)
            dlclose(library);
    }
};

} // namespace

DynamicLibraries& posixDynamicLibraries() {
    static PosixDynamicLibraries instance;
    return instance;
}
