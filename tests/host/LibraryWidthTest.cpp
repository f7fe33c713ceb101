// A library's width from its PE header: both widths, and the headers that tell nothing (no
// image, cut short, an offset that points anywhere); and the refusal each program gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/LibraryWidth.h"
#include "support/LibraryImages.h"

namespace {

// Checks how a library's width is read from its first bytes and which refusal follows from it. The
// table starts from one good header of each width and adds spoiled copies: withByte and cutTo take
// their bytes by value, so the originals stay as they are for the later rows. libraryWidthOf is
// told a length with the pointer, and no row may lead it past that end.
struct WidthCase {
    const char* what;
    std::vector<unsigned char> bytes;
    LibraryWidth expected;
};

std::vector<unsigned char> withByte(std::vector<unsigned char> bytes, std::size_t at,
                                    unsigned char value) {
    bytes[at] = value;
    return bytes;
}

std::vector<unsigned char> cutTo(std::vector<unsigned char> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(LibraryWidth, IsReadFromTheOptionalHeaderMagic) {
    const auto image32 = libraryImageHeader(LibraryWidth::bits32);
    const auto image64 = libraryImageHeader(LibraryWidth::bits64);
    // The signature takes 4 bytes and the file header 20, so the two-byte magic begins 24 bytes
    // on. Cut to magicAt + 1, half of it is missing; cut to magicAt + 2, it is just complete.
    const std::size_t magicAt = kImageSignatureAt + 24;
    // The signature's offset is stored in the four bytes from 0x3C: a cut to 0x3F leaves three of
    // them, and 0x10 at 0x3D makes the offset at least 0x1000.
    const WidthCase cases[] = {
        {"a 32-bit image", image32, LibraryWidth::bits32},
        {"a 64-bit image", image64, LibraryWidth::bits64},
        {"no MZ stub", withByte(image32, 0, 'X'), LibraryWidth::unknown},
        {"no PE signature", withByte(image64, kImageSignatureAt + 1, 'X'), LibraryWidth::unknown},
        {"another magic (a ROM image)", withByte(image32, magicAt, 0x07), LibraryWidth::unknown},
        {"cut before the magic ends", cutTo(image64, magicAt + 1), LibraryWidth::unknown},
        {"cut to the magic's end", cutTo(image64, magicAt + 2), LibraryWidth::bits64},
        {"cut before the offset", cutTo(image32, 0x3F), LibraryWidth::unknown},
        {"the offset past the end", withByte(image32, 0x3D, 0x10), LibraryWidth::unknown},
        {"the offset near 4 GB", withByte(withByte(image32, 0x3F, 0xFF), 0x3E, 0xFF),
         LibraryWidth::unknown},
        {"an ELF library",
         {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         LibraryWidth::unknown},
        {"nothing", {}, LibraryWidth::unknown},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, libraryWidthOf(c.bytes.data(), c.bytes.size()));
    }
}

// The flag is true for the 64-bit program. Null means no refusal, and an unknown width gets null
// from both.
TEST(LibraryWidth, EachProgramRefusesOnlyTheOtherWidth) {
    EXPECT_STREQ("a 64-bit plug-in: use Zarn64", otherWidthRefusal(LibraryWidth::bits64, false));
    EXPECT_STREQ("a 32-bit plug-in: use Zarn", otherWidthRefusal(LibraryWidth::bits32, true));
    EXPECT_EQ(nullptr, otherWidthRefusal(LibraryWidth::bits32, false));
    EXPECT_EQ(nullptr, otherWidthRefusal(LibraryWidth::bits64, true));
    EXPECT_EQ(nullptr, otherWidthRefusal(LibraryWidth::unknown, false));
    EXPECT_EQ(nullptr, otherWidthRefusal(LibraryWidth::unknown, true));
}

} // namespace
