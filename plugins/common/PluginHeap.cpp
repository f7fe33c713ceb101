// The memory operators the project's plug-ins use, on the C heap, for the Windows builds
// (zarn_keep_plugin_loads_clean). The C++ runtime's own operators (even the nothrow ones, which
// call the throwing ones inside a try block) link the exception support, whose thread-local
// data (emulated TLS over the threads library) takes a thread-local slot, two handles and some
// heap at every load of the library and never gives them back: a process that loads and
// unloads plug-ins runs out. A plug-in built without exceptions that uses only these, and no
// array new-expression (its length check throws), links none of it.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
