// A plug-in whose path holds characters no ANSI code page has (Japanese, an emoji), under Wine:
// the folder listing gives its name as UTF-8, not as "?", and the slot loads it by that path.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/VstPlug.h"
#include "platform/FolderListing.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

TEST(WidePaths, APluginInAFolderOfCharactersTheCodePageLacksIsListedAndLoads) {
    ScopedTestServices testServices;
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // "プラグイン 🎹" and "録音": UTF-8 as the rack keeps every path.
    const std::string folder = std::string(temp) +
                               "\xE3\x83\x97\xE3\x83\xA9\xE3\x82\xB0\xE3\x82\xA4"
                               "\xE3\x83\xB3 \xF0\x9F\x8E\xB9";
    const std::string name = "\xE9\x8C\xB2\xE9\x9F\xB3.dll";
    const std::string path = folder + "\\" + name;
    CreateDirectoryW(widePath(folder).c_str(), nullptr);
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    ASSERT_TRUE(CopyFileW(widePath(recorder.path()).c_str(), widePath(path).c_str(), FALSE));

    FolderListing& listing = win32FolderListing();
    const std::vector<std::string> found = listing.find(folder, "*.dll");
    EXPECT_EQ(found, std::vector<std::string>{name});
    EXPECT_NE(listing.attributes(folder), kInvalidAttributes);
    EXPECT_TRUE(listing.attributes(folder) & kAttributeDirectory);

    {
        VstPlug plug;
        EXPECT_EQ(plug.loadPlugin(path.c_str()), 1);
        EXPECT_TRUE(testServices.boxes.boxes().empty());
        EXPECT_STREQ(plug.displayName, "\xE9\x8C\xB2\xE9\x9F\xB3");
        EXPECT_NE(plug.effect.load(), nullptr);
    }
    DeleteFileW(widePath(path).c_str());
    RemoveDirectoryW(widePath(folder).c_str());
}

// Text that is not UTF-8 (a path in the ANSI code page, as callers of the narrow calls hand
// it) is still read as the narrow calls read it.
TEST(WidePaths, TextThatIsNotUtf8IsReadInTheAnsiCodePage) {
    EXPECT_EQ(widePath("C:\\Plugins\\Delay.dll"), L"C:\\Plugins\\Delay.dll");
    EXPECT_EQ(widePath("\xE9t\xE9"), L"\x00E9t\x00E9"); // "été" in code page 1252
    EXPECT_EQ(utf8Path(L"\x9332\x97F3"), "\xE9\x8C\xB2\xE9\x9F\xB3");
    EXPECT_EQ(widePath(""), L"");
}

} // namespace
