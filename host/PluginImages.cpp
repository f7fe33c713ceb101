// The plug-in libraries' address ranges: a table of fixed size, each entry guarded by a
// version counter so that a reader on any thread sees an entry whole or reads it again.
#include "host/PluginImages.h"

namespace {

PluginImages processImages;

} // namespace

PluginImages& pluginImages() {
    return processImages;
}

void PluginImages::write(Entry& e, std::uintptr_t begin, std::uintptr_t end, PluginGate* owner) {
    const std::uint32_t v = e.version.load(std::memory_order_relaxed);
    e.version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    e.begin.store(begin, std::memory_order_relaxed);
    e.end.store(end, std::memory_order_relaxed);
    e.owner.store(owner, std::memory_order_relaxed);
    e.version.store(v + 2, std::memory_order_release);
}

bool PluginImages::add(PluginGate* owner, std::uintptr_t begin, std::uintptr_t end) {
    if (!owner || end <= begin)
        return false;
    for (Entry& e : entries_)
        if (e.end.load(std::memory_order_relaxed) == 0) {
            write(e, begin, end, owner);
            return true;
        }
    return false;
}

void PluginImages::remove(const PluginGate* owner) {
    for (Entry& e : entries_)
        if (owner && e.owner.load(std::memory_order_relaxed) == owner)
            write(e, 0, 0, nullptr);
}

void PluginImages::orphan(const PluginGate* owner) {
    for (Entry& e : entries_)
        if (owner && e.owner.load(std::memory_order_relaxed) == owner)
            write(e, e.begin.load(std::memory_order_relaxed), e.end.load(std::memory_order_relaxed),
                  nullptr);
}

int PluginImages::find(std::uintptr_t address, PluginGate** owners, int capacity,
                       int* ownerCount) const {
    int found = 0;
    int named = 0;
    for (const Entry& e : entries_) {
        // The UI thread rewrites an entry in a few stores; a reader that keeps seeing it move
        // (that thread stopped in the middle) takes the last whole reading it had, or none.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::uint32_t before = e.version.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            const std::uintptr_t begin = e.begin.load(std::memory_order_relaxed);
            const std::uintptr_t end = e.end.load(std::memory_order_relaxed);
            PluginGate* owner = e.owner.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (e.version.load(std::memory_order_relaxed) != before)
                continue;
            if (end != 0 && address >= begin && address < end) {
                ++found;
                if (owner && named < capacity)
                    owners[named++] = owner;
            }
            break;
        }
    }
    if (ownerCount)
        *ownerCount = named;
    return found;
}
