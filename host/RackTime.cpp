// The published time record: a sequence lock over relaxed atomic words.
#include "host/RackTime.h"

#include <cstring>

static_assert(sizeof(VstTimeInfo) % sizeof(std::uint32_t) == 0, "whole words");

void PublishedTimeInfo::publish(const VstTimeInfo& info) {
    std::uint32_t words[kWords];
    std::memcpy(words, &info, sizeof words);
    const std::uint32_t begin = sequence_.load(std::memory_order_relaxed) + 1;
    sequence_.store(begin, std::memory_order_relaxed);
    // Pairs with the reader's acquire fence: a reader that saw any word of this write sees the
    // odd count (or a later one) on its second look.
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kWords; ++i)
        words_[i].store(words[i], std::memory_order_relaxed);
    // Pairs with the reader's first, acquiring look: an even count seen there brings every word.
    sequence_.store(begin + 1, std::memory_order_release);
}

VstTimeInfo PublishedTimeInfo::read() const {
    std::uint32_t words[kWords];
    for (;;) {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        for (int i = 0; i < kWords; ++i)
            words[i] = words_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before)
            break;
    }
    VstTimeInfo info;
    std::memcpy(&info, words, sizeof info);
    return info;
}
