// The binary records shared with plug-ins and drivers keep their published layout.
#include <gtest/gtest.h>

#include <cstddef>

#include "audio/asio.h"
#include "host/vst2.h"

// Pins the sizes, field offsets and four-character codes that separately built plug-ins and
// drivers share with the host, with the pointer size choosing between the 32-bit and 64-bit
// numbers.
TEST(VstLayout, RecordsMatchTheInterfaceOnThisPlatform) {
    constexpr std::size_t p = sizeof(void*);
    EXPECT_EQ(offsetof(AEffect, dispatcher), p == 4 ? 4u : 8u);
    EXPECT_EQ(offsetof(AEffect, resvd1) % p, 0u);
    EXPECT_EQ(sizeof(VstMidiEvent), 32u);
    EXPECT_EQ(sizeof(VstTimeInfo), 88u);
    EXPECT_EQ(sizeof(ERect), 8u);
    // The array starts two pointer widths in: at byte 8 in a 32-bit build, at 16 in a 64-bit one.
    EXPECT_EQ(offsetof(VstEvents, events), 2 * p);
    if (p == 4) {
        EXPECT_EQ(sizeof(AEffect), 144u);
        EXPECT_EQ(offsetof(AEffect, uniqueID), 72u);
        EXPECT_EQ(offsetof(AEffect, processReplacing), 80u);
    } else {
        EXPECT_EQ(sizeof(AEffect), 192u);
        EXPECT_EQ(offsetof(AEffect, resvd1), 64u);
        EXPECT_EQ(offsetof(AEffect, uniqueID), 112u);
        EXPECT_EQ(offsetof(AEffect, processReplacing), 120u);
    }
}

TEST(VstLayout, FourCharacterCodesPutTheFirstLetterHigh) {
    EXPECT_EQ(kEffectMagic, 0x56737450);
    EXPECT_EQ(kNvEfIdentity, 0x4E764566);
    // 'C' is 0x43 and lands in the top byte; 'K' is 0x4B and lands in the lowest.
    EXPECT_EQ(fourCharacters('C', 'c', 'n', 'K'), 0x43636E4B);
}

TEST(AsioLayout, RecordsMatchTheInterface) {
    // long is 4 bytes in both Windows widths, so this is 5 * 4 + 32 = 52 in either build.
    EXPECT_EQ(sizeof(ASIOChannelInfo), 5 * sizeof(long) + 32);
    EXPECT_EQ(sizeof(ASIOBufferInfo), 2 * sizeof(long) + 2 * sizeof(void*));
}
