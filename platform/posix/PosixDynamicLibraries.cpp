// dlopen-based dynamic libraries. Each plug-in gets its own symbol scope.
#include "platform/posix/PosixDynamicLibraries.h"

#include <dlfcn.h>

namespace {

class PosixDynamicLibraries final : public DynamicLibraries {
  public:
    LibraryHandle load(const char* path) override { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
    void* findExport(LibraryHandle library, const char* name) override {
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
