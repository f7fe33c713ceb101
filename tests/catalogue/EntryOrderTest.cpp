// The catalogue's order: parent first, folders before files, names with only A-Z folded and
// bytes compared unsigned.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/FolderScan.h"

namespace {

CatalogueEntry entry(int parentId, int isFolder, const char* name) {
    CatalogueEntry e;
    e.parentId = parentId;
    e.isFolder = isFolder;
    std::strcpy(e.name, name);
    return e;
}

struct OrderCase {
    CatalogueEntry a;
    CatalogueEntry b;
    bool aBeforeB;
    bool bBeforeA;
};

} // namespace

TEST(EntryLess, OrdersByParentThenKindThenFoldedName) {
    const OrderCase cases[] = {
        // The parent id decides before anything else.
        {entry(1, 0, "a"), entry(2, 1, "a"), true, false},
        {entry(3, 1, "a"), entry(2, 0, "z"), false, true},
        // Folders before files, whatever the names.
        {entry(1, 1, "zzz"), entry(1, 0, "aaa"), true, false},
        // Case is ignored for A-Z.
        {entry(1, 0, "apple"), entry(1, 0, "Banana"), true, false},
        {entry(1, 0, "Gain"), entry(1, 0, "gain"), false, false},
        // Letters fold down: '_' (0x5F) and '[' (0x5B) sort before 'A' and 'Z' folded to
        // 0x61 and 0x7A, though they sort after them unfolded.
        {entry(1, 0, "_x"), entry(1, 0, "Ax"), true, false},
        {entry(1, 0, "[x"), entry(1, 0, "Zx"), true, false},
        // Bytes compare unsigned, and only A-Z fold: 0xC9 and 0xE9 stay apart.
        {entry(1, 0, "z"), entry(1, 0, "\xE9"), true, false},
        {entry(1, 0, "\xC9"), entry(1, 0, "\xE9"), true, false},
        // A prefix sorts first; the empty name sorts before all.
        {entry(1, 0, "ab"), entry(1, 0, "abc"), true, false},
        {entry(1, 0, ""), entry(1, 0, "0"), true, false},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string(c.a.name) + " / " + c.b.name);
        EXPECT_EQ(entryLess(c.a, c.b), c.aBeforeB);
        EXPECT_EQ(entryLess(c.b, c.a), c.bBeforeA);
        EXPECT_FALSE(entryLess(c.a, c.a));
    }
}
