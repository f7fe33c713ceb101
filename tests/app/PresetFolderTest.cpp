// Cutting a chosen preset path to its folder and storing it as BankPath through the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PresetFolder.h"
#include "platform/Services.h"
#include "platform/Settings.h"

namespace {

// Checks which folder rememberPresetFolder hands to writeBankPath for a given path, using a
// Settings implementation that records those writes and answers the other calls with false. Each
// FolderCase runs through the fixture, whose Services use the recorder. A path without a backslash
// must lead to no write at all, and the last test runs without the recorder.
class RecordingSettings final : public Settings {
  public:
    std::vector<std::string> bankPathWrites;
    bool readPluginFolder(std::string&) override { return false; }
    bool writePluginFolder(const std::string&) override { return false; }
    bool readBankPath(std::string&) override { return false; }
    bool writeBankPath(const std::string& folder) override {
        bankPathWrites.push_back(folder);
        return true;
    }
    bool readSetupFolder(std::string&) override { return false; }
    bool writeSetupFolder(const std::string&) override { return false; }
};

struct FolderCase {
    const char* path;
    const char* stored; // null: nothing stored
};

class RememberPresetFolder : public ::testing::TestWithParam<FolderCase> {
  protected:
    void SetUp() override { services.use(settings); }
    // The fixture is built anew for each case, so a write from one case cannot be counted in
    // another.
    RecordingSettings settings;
    Services services = nullServices();
};

TEST_P(RememberPresetFolder, StoresTheFolderBeforeTheLastBackslash) {
    rememberPresetFolder(services.settings(), GetParam().path);
    if (GetParam().stored) {
        // One write exactly; the check also guards the index 0 below.
        ASSERT_EQ(settings.bankPathWrites.size(), 1u);
        EXPECT_EQ(settings.bankPathWrites[0], GetParam().stored);
    } else {
        EXPECT_TRUE(settings.bankPathWrites.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RememberPresetFolder,
    ::testing::Values(FolderCase{"C:\\banks\\live\\set", "C:\\banks\\live"},
                      FolderCase{"C:\\banks\\piano.fxp", "C:\\banks"},
                      // A file in a drive's root folder leaves the drive alone.
                      FolderCase{"D:\\song.fxb", "D:"},
                      FolderCase{"Z:\\tmp\\a.b\\no extension", "Z:\\tmp\\a.b"},
                      FolderCase{"\\\\server\\share\\x.fxb", "\\\\server\\share"},
                      FolderCase{"no-folder.fxp", nullptr}, FolderCase{"", nullptr}));

TEST(RememberPresetFolderWithoutSettings, DoesNothing) {
    const Services services = nullServices();
    rememberPresetFolder(services.settings(), "C:\\a\\b.fxp"); // must not crash
    std::string folder;
    // Cutting the path is separate from storing it and works without any settings.
    EXPECT_TRUE(presetFolderOf("C:\\a\\b.fxp", folder));
    EXPECT_EQ(folder, "C:\\a");
}

} // namespace
