// The table of plug-in libraries' address ranges that a fault's address is looked up in: which
// ranges hold an address (begin included, end not), every slot that holds a library, the ranges
// of a library given up that stay without an owner, a full table, and a reader that never sees
// an entry half rewritten while the user-interface thread changes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/PluginImages.h"

namespace {

// Owners are only compared, never followed: any distinct addresses do.
PluginGate* owner(int n) {
    static char places[8];
    return reinterpret_cast<PluginGate*>(&places[n]);
}

struct Found {
    int ranges;
    std::vector<PluginGate*> owners;
};

Found lookUp(const PluginImages& images, std::uintptr_t address) {
    PluginGate* owners[4] = {};
    int named = -1;
    const int ranges = images.find(address, owners, 4, &named);
    return {ranges, std::vector<PluginGate*>(owners, owners + named)};
}

TEST(PluginImages, AnAddressFindsEveryRangeThatHoldsIt) {
    PluginImages images;
    ASSERT_TRUE(images.add(owner(0), 0x10000000u, 0x10080000u));
    ASSERT_TRUE(images.add(owner(1), 0x20000000u, 0x20001000u));
    ASSERT_TRUE(images.add(owner(2), 0x20000000u, 0x20001000u)); // one library, two slots

    struct Case {
        std::uintptr_t address;
        int ranges;
        std::vector<PluginGate*> owners;
    };
    const Case cases[] = {
        {0x0FFFFFFFu, 0, {}},
        {0x10000000u, 1, {owner(0)}}, // the first byte
        {0x1007FFFFu, 1, {owner(0)}}, // the last byte
        {0x10080000u, 0, {}},         // just past the end
        {0x20000800u, 2, {owner(1), owner(2)}},
        {0x20001000u, 0, {}},
        {0, 0, {}},
        {~std::uintptr_t{0}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const Found f = lookUp(images, c.address);
        EXPECT_EQ(c.ranges, f.ranges);
        EXPECT_EQ(c.owners, f.owners);
    }

    // At most `capacity` owners are written; the count of ranges stays whole.
    PluginGate* one[1] = {};
    int named = 0;
    EXPECT_EQ(2, images.find(0x20000010u, one, 1, &named));
    EXPECT_EQ(1, named);
    EXPECT_EQ(owner(1), one[0]);
}

TEST(PluginImages, ARangeGoesWithItsLibraryAndStaysWithoutAnOwnerWhenItIsGivenUp) {
    PluginImages images;
    ASSERT_TRUE(images.add(owner(0), 0x1000u, 0x2000u));
    ASSERT_TRUE(images.add(owner(1), 0x3000u, 0x4000u));

    images.orphan(owner(0)); // given up: the library stays loaded
    Found f = lookUp(images, 0x1800u);
    EXPECT_EQ(1, f.ranges);
    EXPECT_TRUE(f.owners.empty());
    images.remove(owner(0)); // the slot's next release does not take the orphaned range
    EXPECT_EQ(1, lookUp(images, 0x1800u).ranges);

    // The slot loads the same library again: the orphaned range and its own both hold it.
    ASSERT_TRUE(images.add(owner(0), 0x1000u, 0x2000u));
    f = lookUp(images, 0x1800u);
    EXPECT_EQ(2, f.ranges);
    EXPECT_EQ(std::vector<PluginGate*>{owner(0)}, f.owners);

    images.remove(owner(1)); // released: nothing holds its addresses any more
    EXPECT_EQ(0, lookUp(images, 0x3800u).ranges);
    ASSERT_TRUE(images.add(owner(1), 0x5000u, 0x6000u));
    EXPECT_EQ(std::vector<PluginGate*>{owner(1)}, lookUp(images, 0x5000u).owners);
}

TEST(PluginImages, EmptyRangesNoOwnerAndAFullTableAreRefused) {
    PluginImages images;
    EXPECT_FALSE(images.add(owner(0), 0x2000u, 0x2000u));
    EXPECT_FALSE(images.add(owner(0), 0x3000u, 0x2000u));
    EXPECT_FALSE(images.add(nullptr, 0x1000u, 0x2000u));
    EXPECT_EQ(0, lookUp(images, 0x2000u).ranges);

    for (int i = 0; i < PluginImages::kCapacity; ++i)
        ASSERT_TRUE(images.add(owner(i % 8), 0x100000u * static_cast<std::uintptr_t>(i + 1),
                               0x100000u * static_cast<std::uintptr_t>(i + 1) + 0x1000u));
    EXPECT_FALSE(images.add(owner(0), 0x7000u, 0x8000u));
    EXPECT_EQ(0, lookUp(images, 0x7000u).ranges);
    // A place freed is taken again.
    images.remove(owner(3));
    EXPECT_TRUE(images.add(owner(3), 0x7000u, 0x8000u));
    EXPECT_EQ(std::vector<PluginGate*>{owner(3)}, lookUp(images, 0x7000u).owners);
}

// One thread loads and releases libraries in turn into the same places of the table while
// another looks up an address of each: a reading names an owner of the range it found, never
// one of a range written before or after, and a library that stays loaded throughout is found
// every time.
TEST(PluginImages, AReaderSeesEachEntryWholeWhileItIsRewritten) {
    PluginImages images;
    ASSERT_TRUE(images.add(owner(7), 0x900000u, 0x910000u));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            images.add(owner(0), 0x100000u, 0x110000u);
            images.remove(owner(0));
            images.add(owner(1), 0x200000u, 0x210000u);
            images.remove(owner(1));
            images.add(owner(2), 0x200000u, 0x210000u);
            images.remove(owner(2));
        }
        done.store(true);
    });
    long readings = 0;
    bool mixed = false;
    while (!done.load() || readings < 1000) {
        const Found a = lookUp(images, 0x100800u);
        for (PluginGate* o : a.owners)
            mixed = mixed || o != owner(0);
        const Found b = lookUp(images, 0x200800u);
        for (PluginGate* o : b.owners)
            mixed = mixed || (o != owner(1) && o != owner(2));
        const Found stays = lookUp(images, 0x900000u);
        mixed = mixed || stays.ranges != 1 || stays.owners != std::vector<PluginGate*>{owner(7)};
        ++readings;
    }
    writer.join();
    EXPECT_FALSE(mixed);
    EXPECT_EQ(0, lookUp(images, 0x200800u).ranges);
}

} // namespace
