// The library handle a slot owns its plug-in's library by: each library it loaded released
// exactly once (reset, load over, destruction, the end of a move), never one it abandoned, and
// nothing for a library that would not load.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/LoadedLibrary.h"

namespace {

// Libraries that exist only by name: "a" and "b" load (handles 1 and 2), anything else fails.
class NamedLibraries final : public DynamicLibraries {
  public:
    LibraryHandle load(const char* path) override {
        if (std::strcmp(path, "a") == 0)
            return reinterpret_cast<LibraryHandle>(std::uintptr_t{1});
        if (std::strcmp(path, "b") == 0)
            return reinterpret_cast<LibraryHandle>(std::uintptr_t{2});
        return nullptr;
    }
    std::string loadFailure(const char*) override { return "the file was not found"; }
    std::size_t readStart(const char*, unsigned char*, std::size_t) override { return 0; }
    void* findExport(LibraryHandle library, const char* name) override {
        return std::strcmp(name, "main") == 0 ? library : nullptr;
    }
    void release(LibraryHandle library) override {
        released.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(library)));
    }
    std::vector<int> released;
};

struct Case {
    const char* name;
    std::function<void(NamedLibraries&)> steps;
    std::vector<int> releasedAtEnd; // the handles released once every handle is gone, in order
};

const Case kCases[] = {
    {"reset releases, a second reset nothing",
     [](NamedLibraries& libraries) {
         LoadedLibrary library;
         library.load(libraries, "a");
         EXPECT_TRUE(library);
         library.reset();
         EXPECT_FALSE(library);
         library.reset();
     },
     {1}},
    {"destruction releases",
     [](NamedLibraries& libraries) {
         LoadedLibrary library;
         library.load(libraries, "b");
         EXPECT_TRUE(libraries.released.empty());
     },
     {2}},
    {"a load over a loaded library releases the first before the second loads",
     [](NamedLibraries& libraries) {
         LoadedLibrary library;
         library.load(libraries, "a");
         library.load(libraries, "b");
         EXPECT_EQ(std::vector<int>{1}, libraries.released);
     },
     {1, 2}},
    {"a library that would not load leaves the handle empty",
     [](NamedLibraries& libraries) {
         LoadedLibrary library;
         library.load(libraries, "a");
         library.load(libraries, "missing");
         EXPECT_FALSE(library);
         EXPECT_EQ(nullptr, library.findExport("main"));
     },
     {1}},
    {"a move hands the library over: released once, by the last owner",
     [](NamedLibraries& libraries) {
         LoadedLibrary first;
         first.load(libraries, "a");
         LoadedLibrary second(std::move(first));
         EXPECT_FALSE(first);
         EXPECT_EQ(second.handle(), second.findExport("main"));
         LoadedLibrary third;
         third.load(libraries, "b");
         third = std::move(second); // b goes, a moves in
         EXPECT_EQ(std::vector<int>{2}, libraries.released);
     },
     {2, 1}},
    {"an abandoned library is forgotten by reset, load and destruction, never released",
     [](NamedLibraries& libraries) {
         LoadedLibrary library;
         library.load(libraries, "a");
         library.abandon();
         EXPECT_TRUE(library.abandoned());
         EXPECT_TRUE(library); // still readable until it is forgotten
         library.load(libraries, "b");
         EXPECT_FALSE(library.abandoned()); // the next library is owned as usual
         LoadedLibrary kept;
         kept.load(libraries, "a");
         kept.abandon();
         LoadedLibrary moved(std::move(kept));
         EXPECT_TRUE(moved.abandoned());
     },
     {2}},
};

TEST(LoadedLibraryTest, EachLoadedLibraryIsReleasedOnceAndAnAbandonedOneNever) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NamedLibraries libraries;
        c.steps(libraries);
        EXPECT_EQ(c.releasedAtEnd, libraries.released);
    }
}

} // namespace
