// A plug-in whose path holds characters no ANSI code page has (Japanese, an emoji), under Wine:
// the folder listing gives its name as UTF-8, not as "?", and the slot loads it by that path.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/LibraryWidth.h"
#include "host/VstPlug.h"
#include "platform/FolderListing.h"
#include "platform/ProgramFile.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

TEST(WidePaths, APluginInAFolderOfCharactersTheCodePageLacksIsListedAndLoads) {
    TestServices testServices;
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
        VstPlug plug{testServices.set};
        EXPECT_EQ(plug.loadPlugin(path.c_str()), 1);
        EXPECT_TRUE(testServices.boxes.boxes().empty());
        EXPECT_STREQ(plug.displayName, "\xE9\x8C\xB2\xE9\x9F\xB3");
        EXPECT_NE(plug.effect.load(), nullptr);
    }
    DeleteFileW(widePath(path).c_str());
    RemoveDirectoryW(widePath(folder).c_str());
}

// A real library of the other width (built by the other width's compiler) under a name of
// such characters: its header is read by the wide call, as the library is loaded, so it gets
// the refusal that names the other program, and the slot keeps the plug-in it held.
TEST(WidePaths, ALibraryOfTheOtherWidthUnderSuchANameIsRefusedByItsHeader) {
    TestServices testServices;
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // "録音 64.dll" in the 32-bit program, "録音 32.dll" in the 64-bit one.
    const std::string path =
        std::string(temp) + "\xE9\x8C\xB2\xE9\x9F\xB3 " + (kProgramIs64Bit ? "32" : "64") + ".dll";
    ASSERT_TRUE(CopyFileW(widePath(std::string(ZARN_PLUGIN_DIR) + "\\other_width.dll").c_str(),
                          widePath(path).c_str(), FALSE));
    EXPECT_EQ(libraryWidthOfFile(win32DynamicLibraries(), path.c_str()),
              kProgramIs64Bit ? LibraryWidth::bits32 : LibraryWidth::bits64);

    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    {
        VstPlug plug{testServices.set};
        ASSERT_EQ(plug.loadPlugin(recorder.path().c_str()), 1);
        EXPECT_EQ(plug.loadPlugin(path.c_str()), 0);
        const std::vector<RecordedBox> boxes = testServices.boxes.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kProgramIs64Bit
                                     ? "a 32-bit plug-in: use Zarn (ZarnPluginHost.exe, which "
                                       "would run it here, is missing)"
                                     : "a 64-bit plug-in: use Zarn64 (ZarnPluginHost64.exe, which "
                                       "would run it here, is missing)");
        EXPECT_EQ(boxes[0].title, "Orrisk Error");
        EXPECT_EQ(plug.effect.load(), recorder.control().effect);
        EXPECT_STREQ(plug.pluginPath, recorder.path().c_str());
    }
    DeleteFileW(widePath(path).c_str());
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
