// A library's width from its PE header: both widths, and the headers that tell nothing (no
// image, cut short, an offset that points anywhere); the refusal each program gives, and where
// a plug-in of each width runs when the host program of its width can start or cannot.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <string>

#include "host/LibraryWidth.h"
#include "host/WidthBridge.h"
#include "platform/ChildPrograms.h"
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

// Helper programs as a test sets them: what check answers, and the last program asked about.
class CheckedPrograms : public NullChildPrograms {
  public:
    ProgramCheck answer = ProgramCheck::runs;
    std::string asked;
    bool askedFor64Bit = false;
    ProgramCheck check(const char* program, bool is64Bit) override {
        asked = program;
        askedFor64Bit = is64Bit;
        return answer;
    }
};

TEST(WidthRoute, TheOtherWidthRunsInItsHostProgramOrIsRefusedSayingWhy) {
    struct RouteCase {
        const char* what;
        LibraryWidth width;
        bool programIs64Bit;
        ProgramCheck answer;
        const char* hostProgram; // null: loaded as any other, or refused
        const char* refusal;
        const char* asked; // the program checked, or "" when none is
    };
    const char* const host32 = "ZarnPluginHost.exe";
    const char* const host64 = "ZarnPluginHost64.exe";
    const RouteCase cases[] = {
        {"own width, 32", LibraryWidth::bits32, false, ProgramCheck::missing, nullptr, nullptr, ""},
        {"own width, 64", LibraryWidth::bits64, true, ProgramCheck::missing, nullptr, nullptr, ""},
        {"no header", LibraryWidth::unknown, true, ProgramCheck::missing, nullptr, nullptr, ""},
        {"32-bit in Zarn64", LibraryWidth::bits32, true, ProgramCheck::runs, host32, nullptr,
         host32},
        {"64-bit in Zarn", LibraryWidth::bits64, false, ProgramCheck::runs, host64, nullptr,
         host64},
        {"32-bit in Zarn64, no host program", LibraryWidth::bits32, true, ProgramCheck::missing,
         nullptr,
         "a 32-bit plug-in: use Zarn (ZarnPluginHost.exe, which would run it here, is missing)",
         host32},
        {"64-bit in Zarn, no host program", LibraryWidth::bits64, false, ProgramCheck::missing,
         nullptr,
         "a 64-bit plug-in: use Zarn64 (ZarnPluginHost64.exe, which would run it here, is "
         "missing)",
         host64},
        {"64-bit in Zarn on 32-bit Windows", LibraryWidth::bits64, false,
         ProgramCheck::needs64BitSystem, nullptr,
         "a 64-bit plug-in: this Windows is 32-bit and cannot run it", host64},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.what);
        CheckedPrograms programs;
        programs.answer = c.answer;
        const WidthRoute route = routeForWidth(c.width, c.programIs64Bit, programs);
        EXPECT_STREQ(c.hostProgram, route.hostProgram);
        EXPECT_STREQ(c.refusal, route.refusal);
        EXPECT_EQ(c.asked, programs.asked);
        if (!programs.asked.empty()) {
            EXPECT_EQ(c.width == LibraryWidth::bits64, programs.askedFor64Bit);
        }
    }
}

} // namespace
