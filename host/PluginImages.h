// Where the plug-in libraries loaded into this process lie in memory, each range with the gate
// of the slot that holds it: a processor fault that no guarded call caught (on a thread a
// plug-in started itself) is looked up here by the address of the instruction that faulted.
// The ranges of a library given up but kept loaded stay, owned by no slot, so that its threads
// are still known as a plug-in's.
#pragma once

#include <atomic>
#include <cstdint>

class PluginGate;

class PluginImages {
  public:
    // Enough for sixteen slots and the libraries they gave up.
    static constexpr int kCapacity = 128;

    constexpr PluginImages() = default;
    PluginImages(const PluginImages&) = delete;
    PluginImages& operator=(const PluginImages&) = delete;

    // UI thread. The library of `owner`'s plug-in spans [begin, end). False, nothing recorded,
    // for an empty range, a null owner or a full table.
    bool add(PluginGate* owner, std::uintptr_t begin, std::uintptr_t end);
    // UI thread: the ranges of `owner` go (its library is released).
    void remove(const PluginGate* owner);
    // UI thread: the ranges of `owner` stay, owned by no slot (its library stays loaded).
    void orphan(const PluginGate* owner);

    // Any thread, inside a fault filter too: no lock, no allocation, no system call. How many
    // ranges hold `address`; the owners of the first `capacity` of those that have one are
    // written to `owners` (an orphaned range counts, with no owner written).
    int find(std::uintptr_t address, PluginGate** owners, int capacity, int* ownerCount) const;

  private:
    // An entry is free when end is 0. Its version is odd while the UI thread rewrites it; a
    // reader that sees the version change under it reads the entry again.
    struct Entry {
        std::atomic<std::uint32_t> version{0};
        std::atomic<std::uintptr_t> begin{0};
        std::atomic<std::uintptr_t> end{0};
        std::atomic<PluginGate*> owner{nullptr};
    };
    void write(Entry& e, std::uintptr_t begin, std::uintptr_t end, PluginGate* owner);

    Entry entries_[kCapacity];
};

// The process's one table, which the in-process gate keeps and the fault filter reads.
PluginImages& pluginImages();
