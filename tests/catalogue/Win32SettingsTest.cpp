// The rack's registry values in the real registry under Wine (HKEY_LOCAL_MACHINE redirected to
// a private key per test): types, data lengths, terminating NULs, keys created or not.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/Settings.h"
#include "platform/win32/Win32Services.h"

namespace {

// Runs the Win32 settings against a scratch key that stands in for HKEY_LOCAL_MACHINE. The helpers
// reach the same key through its own handle, so a test can plant raw bytes before a settings read,
// or look at the stored type and bytes after a settings write. The key's name holds only the
// process id, so tests of one process share it and rely on TearDown deleting it to start with no
// values.
class Win32SettingsTest : public ::testing::Test {
  protected:
    HKEY machine = nullptr;
    Settings& settings = win32Settings();

    void SetUp() override {
        keyName_ = "Software\\ZarnTests\\catalogue-" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &machine, nullptr),
                  ERROR_SUCCESS);
        // The redirection holds for the whole process until it is lifted, so it must be in place
        // before a test makes its first settings call.
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine), ERROR_SUCCESS);
    }
    void TearDown() override {
        // A null key ends the redirection. The tree is deleted with its subkeys, since tests leave
        // keys and values below it.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(machine);
        RegDeleteTreeA(HKEY_CURRENT_USER, keyName_.c_str());
    }

    // Opens the key if it exists, otherwise creates it along with missing parents. The caller
    // closes the handle.
    HKEY createKey(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(machine, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    // Stores exactly the bytes given and adds no NUL, so a test can store text without its
    // terminator or with bytes after it.
    void setRaw(const char* keyPath, const char* value, DWORD type, const std::string& bytes) {
        HKEY key = createKey(keyPath);
        ASSERT_EQ(RegSetValueExA(key, value, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The value's type and bytes as stored, read past any conversion.
    bool getRaw(const char* keyPath, const char* value, DWORD& type, std::string& bytes) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(machine, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        char buffer[1024];
        // Goes in as the buffer's capacity and comes back as the length of the data. A value over
        // 1024 bytes makes the query fail.
        DWORD size = sizeof buffer;
        const LONG r =
            RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        // After a failed query size may exceed the buffer, as it then reports the length needed,
        // so nothing is copied.
        bytes.assign(buffer, r == ERROR_SUCCESS ? size : 0);
        return r == ERROR_SUCCESS;
    }
    // Opening never creates a key, so the check does not disturb what it tests.
    bool keyExists(const char* keyPath) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(machine, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

  private:
    std::string keyName_;
};

// Registry key names ignore case, so this is the parent of kBankKey despite the small s.
const char* const kPluginKey = "software\\Quillon";
const char* const kBankKey = "Software\\Quillon\\Tarnwick";
const std::string kFolder = "C:\\Program Files\\Steinberg\\VstPlugins";

} // namespace

TEST_F(Win32SettingsTest, PluginFolderIsAbsentUntilWrittenAsTerminatedText) {
    std::string folder = "unchanged";
    EXPECT_FALSE(settings.readPluginFolder(folder));

    ASSERT_TRUE(settings.writePluginFolder(kFolder));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(getRaw(kPluginKey, "Zarn.VstPath", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The stored length counts the terminator: 37 characters and one NUL make 38 bytes.
    EXPECT_EQ(bytes, kFolder + std::string(1, '\0'));

    ASSERT_TRUE(settings.readPluginFolder(folder));
    EXPECT_EQ(folder, kFolder);
}

TEST_F(Win32SettingsTest, PluginFolderOfAnyTypeReadsToItsDataLength) {
    struct Case {
        const char* what;
        DWORD type;
        std::string stored;
        bool readable;
        std::string expected;
    };
    // The longest value that reads back is 255 bytes, counting a stored NUL. In the last case 255
    // characters and their NUL make 256 bytes, so the read is refused.
    const std::string longest(255, 'p');
    // Lengths are explicit where a NUL lies inside: "D:\a" is 4 bytes, the NUL 1 and "junk" 4, so
    // 9. The text must end at the first NUL or, without one, at the data length.
    const Case cases[] = {
        {"REG_SZ without its NUL", REG_SZ, kFolder, true, kFolder},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, kFolder + '\0', true, kFolder},
        {"binary without a NUL", REG_BINARY, "D:\\vst", true, "D:\\vst"},
        {"binary with text after a NUL", REG_BINARY, std::string("D:\\a\0junk", 9), true, "D:\\a"},
        {"255 bytes fill the buffer", REG_BINARY, longest, true, longest},
        {"256 bytes do not fit", REG_SZ, std::string(255, 'q') + '\0', false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same value, type included, so nothing needs clearing in
        // between.
        setRaw(kPluginKey, "Zarn.VstPath", c.type, c.stored);
        std::string folder;
        EXPECT_EQ(settings.readPluginFolder(folder), c.readable);
        if (c.readable) {
            EXPECT_EQ(folder, c.expected);
        }
    }
}

TEST_F(Win32SettingsTest, BankPathNeedsItsKeyAndNeverCreatesIt) {
    std::string folder;
    // With the key absent the write must fail and leave no key behind, which the next check
    // confirms.
    EXPECT_FALSE(settings.writeBankPath("C:\\presets"));
    EXPECT_FALSE(keyExists(kBankKey));
    EXPECT_FALSE(settings.readBankPath(folder));

    // Makes an empty key, so the next read meets a key without the value rather than no key.
    RegCloseKey(createKey(kBankKey));
    EXPECT_FALSE(settings.readBankPath(folder)) << "no value yet";
    ASSERT_TRUE(settings.writeBankPath("C:\\presets"));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(getRaw(kBankKey, "BankPath", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The count of 11 takes in the literal's own NUL after 10 characters.
    EXPECT_EQ(bytes, std::string("C:\\presets", 11));
    ASSERT_TRUE(settings.readBankPath(folder));
    EXPECT_EQ(folder, "C:\\presets");

    // Two bytes and no NUL: the data length alone ends the text.
    setRaw(kBankKey, "BankPath", REG_BINARY, "E:");
    ASSERT_TRUE(settings.readBankPath(folder));
    EXPECT_EQ(folder, "E:");
    setRaw(kBankKey, "BankPath", REG_SZ, std::string(300, 'b'));
    EXPECT_FALSE(settings.readBankPath(folder)) << "more than 255 bytes";
}

TEST_F(Win32SettingsTest, FurtherPluginFoldersAreOneWideListBesideTheFirst) {
    std::vector<std::string> folders = {"unchanged"};
    EXPECT_FALSE(settings.readMorePluginFolders(folders));

    // A folder whose name the ANSI code page lacks ("Синты", UTF-8) is kept as it is.
    const std::vector<std::string> stored = {
        "D:\\VSTPlugins", "E:\\\xD0\xA1\xD0\xB8\xD0\xBD\xD1\x82\xD1\x8B", "F:\\Old 32-bit"};
    // The first folder is written before the list, so reading it afterwards shows that writing the
    // list left it alone.
    ASSERT_TRUE(settings.writePluginFolder(kFolder));
    ASSERT_TRUE(settings.writeMorePluginFolders(stored));
    ASSERT_TRUE(settings.readMorePluginFolders(folders));
    EXPECT_EQ(folders, stored);
    // The first stays where older versions read it, untouched.
    std::string first;
    ASSERT_TRUE(settings.readPluginFolder(first));
    EXPECT_EQ(first, kFolder);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(machine, kPluginKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With no data buffer the query gives only the type and size, which is enough to check how the
    // list is stored.
    EXPECT_EQ(RegQueryValueExW(key, L"Zarn.VstPaths", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));

    // An empty list reads back empty; a value of another type is no list.
    ASSERT_TRUE(settings.writeMorePluginFolders({}));
    // folders still holds the three names read earlier, so an empty result shows that the read
    // replaces the list instead of adding to it.
    ASSERT_TRUE(settings.readMorePluginFolders(folders));
    EXPECT_TRUE(folders.empty());
    // Well-formed text of 4 characters and a NUL, so only the type is wrong for a list.
    setRaw(kPluginKey, "Zarn.VstPaths", REG_SZ, std::string("D:\\x\0", 5));
    EXPECT_FALSE(settings.readMorePluginFolders(folders));
}

TEST_F(Win32SettingsTest, WindowPlacesAreKeptByName) {
    int x = 7, y = 8;
    EXPECT_FALSE(settings.readWindowPlace("Scenes", x, y));
    // Both places are written before either is read. If the names shared one value, "Scenes" would
    // come back as 3 and 4. The -40 checks that the sign survives.
    ASSERT_TRUE(settings.writeWindowPlace("Scenes", 1012, -40));
    ASSERT_TRUE(settings.writeWindowPlace("RackLoad", 3, 4));
    ASSERT_TRUE(settings.readWindowPlace("Scenes", x, y));
    EXPECT_EQ(x, 1012);
    EXPECT_EQ(y, -40);
    ASSERT_TRUE(settings.readWindowPlace("RackLoad", x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    // Text under the value that held the "Scenes" place must be refused, not read as coordinates.
    setRaw(kPluginKey, "Zarn.Window.Scenes", REG_SZ, std::string("nonsense", 9));
    EXPECT_FALSE(settings.readWindowPlace("Scenes", x, y));
}
