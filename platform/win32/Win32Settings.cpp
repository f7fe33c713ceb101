// The rack's stored settings in the registry: "Zarn.VstPath", "Zarn.SetupPath" and
// "Zarn.ParallelChains" under HKEY_LOCAL_MACHINE "software\Quillon", BankPath under
// "Software\Quillon\Tarnwick". User-interface thread only.
#include <windows.h>

#include <cstring>

#include "platform/Settings.h"
#include "platform/win32/Win32Services.h"

namespace {

constexpr const char* kPluginKey = "software\\Quillon";
constexpr const char* kPluginValue = "Zarn.VstPath";
constexpr const char* kParallelValue = "Zarn.ParallelChains";
constexpr const char* kSetupValue = "Zarn.SetupPath";
constexpr const char* kBankKey = "Software\\Quillon\\Tarnwick";
constexpr const char* kBankValue = "BankPath";
constexpr DWORD kValueBytes = 255;

// Any value type is taken as text. The text ends at the data length the query returns, or
// earlier at a NUL, so a value stored without its terminating NUL reads back the same.
bool queryText(HKEY key, const char* value, std::string& text) {
    char buffer[kValueBytes];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    if (size > sizeof buffer)
        size = sizeof buffer;
    const void* end = std::memchr(buffer, 0, size);
    text.assign(buffer,
                end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : size);
    return true;
}

bool setText(HKEY key, const char* value, const std::string& text) {
    return RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The program's own values under "software\Quillon", created when first stored.
bool readProgramValue(const char* value, std::string& text) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool known = queryText(key, value, text);
    RegCloseKey(key);
    return known;
}

bool writeProgramValue(const char* value, const std::string& text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool stored = setText(key, value, text);
    RegCloseKey(key);
    return stored;
}

class Win32Settings final : public Settings {
  public:
    bool readPluginFolder(std::string& folder) override {
        return readProgramValue(kPluginValue, folder);
    }
    bool writePluginFolder(const std::string& folder) override {
        return writeProgramValue(kPluginValue, folder);
    }
    bool readSetupFolder(std::string& folder) override {
        return readProgramValue(kSetupValue, folder) && !folder.empty();
    }
    bool writeSetupFolder(const std::string& folder) override {
        return writeProgramValue(kSetupValue, folder);
    }

    // The preset folder's key is opened for full access to read as well, and never created:
    // without the rights for it nothing is read or remembered.
    bool readBankPath(std::string& folder) override {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBankKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return false;
        const bool read = queryText(key, kBankValue, folder);
        RegCloseKey(key);
        return read && !folder.empty();
    }

    bool readParallelChains(std::uint32_t& mode) override {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD value = 0, size = sizeof value, type = 0;
        const bool read =
            RegQueryValueExA(key, kParallelValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value;
        RegCloseKey(key);
        if (read)
            mode = value;
        return read;
    }

    bool writeBankPath(const std::string& folder) override {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBankKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return false;
        const bool stored = setText(key, kBankValue, folder);
        RegCloseKey(key);
        return stored;
    }
};

} // namespace

Settings& win32Settings() {
    static Win32Settings instance;
    return instance;
}
