// The two registry values in the real registry under Wine (HKEY_LOCAL_MACHINE redirected to
// a private key per test): types, data lengths, terminating NULs, keys created or not.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/Settings.h"
#include "platform/win32/Win32Services.h"

namespace {

// Checks how the settings object stores and reads back the plug-in folder and the bank path, byte
// for byte. The fixture redirects HKEY_LOCAL_MACHINE to a scratch key under HKEY_CURRENT_USER
// before each test and deletes that key afterwards. Code under test goes through the predefined
// key while the helpers use the scratch handle directly, so both see the same data. Tests plant
// values with setRaw and inspect them with getRaw, which keeps types and terminators visible.
class Win32SettingsTest : public ::testing::Test {
  protected:
    HKEY machine = nullptr;
    Settings& settings = win32Settings();

    void SetUp() override {
        keyName_ = "Software\\ZarnTests\\catalogue-" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &machine, nullptr),
                  ERROR_SUCCESS);
        // The redirection holds for the whole process, so it must be undone before the handle
        // behind it is closed.
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine), ERROR_SUCCESS);
    }
    void TearDown() override {
        // A null key restores the normal HKEY_LOCAL_MACHINE. The tree is deleted last, through
        // HKEY_CURRENT_USER, which was never redirected.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(machine);
        RegDeleteTreeA(HKEY_CURRENT_USER, keyName_.c_str());
    }

    // Opens the key if it exists, otherwise creates it with any missing parents. The caller must
    // close the returned handle.
    HKEY createKey(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(machine, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    // Stores exactly the bytes given: no NUL is added, so a test that wants one puts it in the
    // string.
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
        // Roomier than any value stored here (the longest is 300 bytes); a value over 1024 bytes
        // would make the query fail and leave bytes empty.
        char buffer[1024];
        DWORD size = sizeof buffer;
        const LONG r =
            RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        bytes.assign(buffer, r == ERROR_SUCCESS ? size : 0);
        return r == ERROR_SUCCESS;
    }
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
    // The stored length counts the terminating NUL, so the data is one byte longer than the text.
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
    const std::string longest(255, 'p');
    // Each case overwrites the same value. Text ends at the first NUL or at the data length, and
    // the limit counts stored bytes: 255 characters fit without a NUL, but 255 plus a NUL make 256
    // and are refused.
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
    EXPECT_FALSE(settings.writeBankPath("C:\\presets"));
    EXPECT_FALSE(keyExists(kBankKey));
    EXPECT_FALSE(settings.readBankPath(folder));

    // Closing the handle leaves the key in place, now existing but without a value.
    RegCloseKey(createKey(kBankKey));
    EXPECT_FALSE(settings.readBankPath(folder)) << "no value yet";
    ASSERT_TRUE(settings.writeBankPath("C:\\presets"));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(getRaw(kBankKey, "BankPath", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Ten characters plus the literal's own NUL give the 11 bytes.
    EXPECT_EQ(bytes, std::string("C:\\presets", 11));
    ASSERT_TRUE(settings.readBankPath(folder));
    EXPECT_EQ(folder, "C:\\presets");

    // Two bytes without a NUL: the reader has to stop at the data length.
    setRaw(kBankKey, "BankPath", REG_BINARY, "E:");
    ASSERT_TRUE(settings.readBankPath(folder));
    EXPECT_EQ(folder, "E:");
    setRaw(kBankKey, "BankPath", REG_SZ, std::string(300, 'b'));
    EXPECT_FALSE(settings.readBankPath(folder)) << "more than 255 bytes";
}
