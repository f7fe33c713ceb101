// One slot under Wine, loaded and unloaded a few hundred times with real LoadLibrary: a plug-in
// that fails its load after many others were loaded and unloaded before it would point at a
// per-load resource the process runs out of. What the process holds is measured before and
// after (handles, threads, thread-local and fiber-local slots, the largest free block of
// address space, committed and reserved memory): a library that gives back what it takes
// leaves it all where it was, and a library whose runtime keeps some of it at each load keeps
// no more through the slot than the system's loader alone keeps for it.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/VstPlug.h"
#include "support/PlatformFaultGuard.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"

namespace {

// What the process holds that a library or a plug-in takes per load.
struct ProcessResources {
    DWORD handles = 0; // counted by asking after every handle value (see handleCount)
    int threads = 0;
    int freeTlsSlots = 0;
    int freeFlsSlots = 0;
    std::uint64_t largestFreeBlock = 0;
    std::uint64_t privateBytes = 0;  // committed private memory: the heaps and what was allocated
    std::uint64_t reservedBytes = 0; // reserved, not committed
    std::uint64_t imageBytes = 0;    // mapped libraries and views
};

// GetProcessHandleCount answers 0 under Wine: the handles are counted one by one instead, each
// value the process could hold asked after (Wine hands out the lowest free values first).
DWORD handleCount() {
    DWORD counted = 0;
    GetProcessHandleCount(GetCurrentProcess(), &counted);
    if (counted != 0)
        return counted;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        counted += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return counted;
}

int threadSnapshotCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// A thread that has just ended (a plug-in's worker, joined in its effClose) may still be listed
// for a moment: the count is taken once it has stopped falling.
int threadCount() {
    int count = threadSnapshotCount();
    for (int look = 0; look < 100; ++look) {
        Sleep(10);
        const int again = threadSnapshotCount();
        if (again >= count)
            return again;
        count = again;
    }
    return count;
}

// Takes every slot there is, counts them and gives them back.
template <typename Alloc, typename Free> int freeSlots(Alloc alloc, Free release, DWORD none) {
    std::vector<DWORD> taken;
    for (DWORD slot = alloc(); slot != none && taken.size() < 100000; slot = alloc())
        taken.push_back(slot);
    for (DWORD slot : taken)
        release(slot);
    return static_cast<int>(taken.size());
}

void walkAddressSpace(ProcessResources& r) {
    std::uint64_t& largestFree = r.largestFreeBlock;
    std::uint64_t& privateBytes = r.privateBytes;
    r.reservedBytes = r.imageBytes = 0;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    largestFree = privateBytes = 0;
    auto* at = static_cast<char*>(system.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (at < static_cast<char*>(system.lpMaximumApplicationAddress) &&
           VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE && region.RegionSize > largestFree)
            largestFree = region.RegionSize;
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            privateBytes += region.RegionSize;
        if (region.State == MEM_RESERVE)
            r.reservedBytes += region.RegionSize;
        if (region.State == MEM_COMMIT && region.Type != MEM_PRIVATE)
            r.imageBytes += region.RegionSize;
        at = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    }
}

ProcessResources measure() {
    ProcessResources r;
    r.handles = handleCount();
    r.threads = threadCount();
    r.freeTlsSlots =
        freeSlots([] { return TlsAlloc(); }, [](DWORD s) { TlsFree(s); }, TLS_OUT_OF_INDEXES);
    r.freeFlsSlots = freeSlots([] { return FlsAlloc(nullptr); }, [](DWORD s) { FlsFree(s); },
                               FLS_OUT_OF_INDEXES);
    walkAddressSpace(r);
    return r;
}

std::string describe(const ProcessResources& r) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "handles %lu, threads %d, free TLS slots %d, free FLS slots %d, largest free "
                  "block %llu KB, private memory %llu KB, reserved %llu KB, images %llu KB",
                  static_cast<unsigned long>(r.handles), r.threads, r.freeTlsSlots, r.freeFlsSlots,
                  static_cast<unsigned long long>(r.largestFreeBlock >> 10),
                  static_cast<unsigned long long>(r.privateBytes >> 10),
                  static_cast<unsigned long long>(r.reservedBytes >> 10),
                  static_cast<unsigned long long>(r.imageBytes >> 10));
    return text;
}

// Copies of the plug-ins under names of their own, in a folder of the test's own, so that each
// is a library of its own to the loader, as many different plug-ins are.
// Copies of the libraries at these paths, each `times` over, named `prefix` and a number.
std::vector<std::string> distinctLibraries(const std::string& folder,
                                           const std::vector<std::string>& paths, int times,
                                           const std::string& prefix = "Plug") {
    createDirectoryUtf8(folder.c_str(), nullptr);
    std::vector<std::string> sources;
    for (const std::string& path : paths)
        for (int i = 0; i < times; ++i)
            sources.push_back(path);
    std::vector<std::string> copies;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string copy = folder + "\\" + prefix + std::to_string(i) + ".dll";
        if (!copyFileUtf8(sources[i].c_str(), copy.c_str(), FALSE))
            return {};
        copies.push_back(copy);
    }
    return copies;
}

std::string testFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "zarn-load-unload-" + std::to_string(GetCurrentProcessId());
}

ProcessResources difference(const ProcessResources& after, const ProcessResources& before) {
    ProcessResources d;
    d.handles = after.handles - before.handles;
    d.threads = after.threads - before.threads;
    d.freeTlsSlots = after.freeTlsSlots - before.freeTlsSlots;
    d.freeFlsSlots = after.freeFlsSlots - before.freeFlsSlots;
    d.privateBytes = after.privateBytes - std::min(after.privateBytes, before.privateBytes);
    d.reservedBytes = after.reservedBytes - std::min(after.reservedBytes, before.reservedBytes);
    return d;
}

class LoadUnloadResources : public ::testing::Test {
  protected:
    void SetUp() override {
        services.set.use(platformFaultGuard());
        slot.slotIndex = 0;
    }
    void TearDown() override {
        for (const std::string& path : libraries)
            deleteFileUtf8(path.c_str());
        removeDirectoryUtf8(folder.c_str());
        removeDirectoryUtf8((folder + "-demo").c_str());
    }
    // The plug-ins one after another into the slot, then the slot emptied.
    void loadEachIntoTheSlot() {
        for (const std::string& path : libraries) {
            ASSERT_EQ(slot.loadPlugin(path.c_str()), 1) << path;
            ASSERT_NE(GetModuleHandleA(path.c_str()), nullptr) << path;
        }
        ASSERT_TRUE(slot.unloadPlugin());
    }
    // The same libraries loaded and released by the system's loader alone, no slot.
    void loadEachBare() {
        for (const std::string& path : libraries) {
            HMODULE module = loadLibraryUtf8(path.c_str());
            ASSERT_NE(module, nullptr) << path;
            FreeLibrary(module);
        }
    }
    // `rounds` of `body` after a first one (which lets the process set up what it sets up
    // once, such as the loader's own records): what they left behind.
    template <typename Body> ProcessResources roundsOf(int rounds, Body body, const char* what) {
        body();
        const ProcessResources before = measure();
        for (int round = 0; round < rounds && !HasFatalFailure(); ++round)
            body();
        const ProcessResources after = measure();
        std::printf("%s, %d rounds of %zu libraries:\n  before: %s\n  after:  %s\n", what, rounds,
                    libraries.size(), describe(before).c_str(), describe(after).c_str());
        ProcessResources left = difference(after, before);
        left.largestFreeBlock =
            before.largestFreeBlock - std::min(before.largestFreeBlock, after.largestFreeBlock);
        return left;
    }

    TestServices services;
    VstPlug slot{services.set};
    const std::string folder = testFolder();
    std::vector<std::string> libraries;
};

// The library that takes a slot of each kind, a thread, handles and address space per load
// and gives them back, and the demo plug-ins: loaded into the slot 400 times (twenty
// libraries, twenty rounds), the process has all of it again. One copy loaded shows the
// measures see what it holds.
TEST_F(LoadUnloadResources, LibrariesThatGiveBackWhatTheyTookLeaveTheProcessAsItWas) {
    libraries = distinctLibraries(folder, {pluginPath("ZarnPerLoadResources")}, 12);
    for (const std::string& demo :
         distinctLibraries(folder + "-demo",
                           {demoPluginPath("ZarnGain"), demoPluginPath("ZarnSynth"),
                            demoPluginPath("ZarnDelay"), demoPluginPath("ZarnPad")},
                           2, "Demo"))
        libraries.push_back(demo);
    ASSERT_EQ(libraries.size(), 20u);
    loadEachIntoTheSlot();
    const ProcessResources before = measure();
    ASSERT_EQ(slot.loadPlugin(libraries[0].c_str()), 1);
    const ProcessResources loaded = measure();
    ASSERT_TRUE(slot.unloadPlugin());
    std::printf("one loaded: %s\n", describe(loaded).c_str());
    EXPECT_EQ(loaded.freeTlsSlots, before.freeTlsSlots - 1);
    EXPECT_EQ(loaded.freeFlsSlots, before.freeFlsSlots - 1);
    EXPECT_EQ(loaded.threads, before.threads + 1);
    EXPECT_GE(loaded.handles, before.handles + 2);       // the worker and its event
    EXPECT_GE(loaded.privateBytes, before.privateBytes); // the worker's stack

    const ProcessResources left = roundsOf(
        20, [&] { loadEachIntoTheSlot(); }, "into the slot");
    EXPECT_EQ(left.handles, 0u);
    EXPECT_EQ(left.threads, 0);
    EXPECT_EQ(left.freeTlsSlots, 0);
    EXPECT_EQ(left.freeFlsSlots, 0);
    EXPECT_EQ(left.largestFreeBlock, 0u);
    EXPECT_EQ(left.reservedBytes, 0u);
    // The heap may keep a page or two it grew by; a kilobyte a load would show.
    EXPECT_LT(left.privateBytes, 64u << 10);
    for (const std::string& path : libraries)
        EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr) << path << " stayed loaded";
    EXPECT_TRUE(services.boxes.boxes().empty());
}

// Libraries whose C++ runtime keeps some of what it takes at each load, whoever loads them (the
// test fixtures, built with MinGW-w64's static runtime and its exception support): through the
// slot the process keeps exactly what the system's loader alone keeps for the same loads, so
// nothing of it is the rack's.
TEST_F(LoadUnloadResources, ThroughTheSlotPluginsKeepNoMoreThanTheLoaderAloneKeepsForThem) {
    libraries = distinctLibraries(
        folder, {pluginPath("trivial_gain"), pluginPath("recorder"), pluginPath("eight_programs")},
        2);
    ASSERT_EQ(libraries.size(), 6u);
    const ProcessResources bare = roundsOf(
        20, [&] { loadEachBare(); }, "the loader alone");
    const ProcessResources slotted = roundsOf(
        20, [&] { loadEachIntoTheSlot(); }, "into the slot");
    EXPECT_EQ(slotted.handles, bare.handles);
    EXPECT_EQ(slotted.threads, bare.threads);
    EXPECT_EQ(slotted.threads, 0);
    EXPECT_EQ(slotted.freeTlsSlots, bare.freeTlsSlots);
    EXPECT_EQ(slotted.freeFlsSlots, bare.freeFlsSlots);
    EXPECT_EQ(slotted.freeFlsSlots, 0);
    // What the runtime leaves on the heap, about the same either way (the heap's own growth,
    // a region it reserves once, is not compared).
    EXPECT_LT(slotted.privateBytes, bare.privateBytes + bare.privateBytes / 4 + (256u << 10));
    for (const std::string& path : libraries)
        EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr) << path << " stayed loaded";
    EXPECT_TRUE(services.boxes.boxes().empty());
}

} // namespace
