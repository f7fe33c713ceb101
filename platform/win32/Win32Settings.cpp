// The rack's stored settings in the registry: "Zarn.VstPath", "Zarn.VstPaths", "Zarn.SetupPath",
// "Zarn.ParallelChains", "Zarn.PluginProcess" and the "Zarn.Window." places under
// HKEY_LOCAL_MACHINE "software\Quillon", BankPath under "Software\Quillon\Tarnwick". User-interface
// thread only.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/Settings.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"

namespace {

constexpr const char* kPluginKey = "software\\Quillon";
constexpr const char* kPluginValue = "Zarn.VstPath";
constexpr const char* kParallelValue = "Zarn.ParallelChains";
constexpr const char* kProcessValue = "Zarn.PluginProcess";
constexpr const char* kSetupValue = "Zarn.SetupPath";
constexpr const wchar_t* kMoreFoldersValue = L"Zarn.VstPaths";
constexpr const char* kWindowPrefix = "Zarn.Window.";
// A list longer than this is not read: no one keeps that many plug-in folders.
constexpr DWORD kMoreFoldersBytes = 256 * 1024;
constexpr const char* kBankKey = "Software\\Quillon\\Tarnwick";
constexpr const char* kBankValue = "BankPath";
constexpr DWORD kValueChars = 255;

// Text values are read and written through the wide calls, as UTF-16, and are UTF-8 for the
// rest of the rack, so a folder named in letters outside the ANSI code page is kept. A text
// value holds at most 255 characters, any other type at most 255 bytes, taken as they are.
// The text ends at the data length the query returns, or earlier at a NUL, so a value stored
// without its terminating NUL reads back the same.
bool queryText(HKEY key, const char* value, std::string& text) {
    wchar_t buffer[kValueChars];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key, widePath(value).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        const std::size_t stored = size / sizeof(wchar_t);
        const wchar_t* end = std::wmemchr(buffer, L'\0', stored);
        text = utf8Path(
            std::wstring(buffer, end ? static_cast<std::size_t>(end - buffer) : stored).c_str());
        return true;
    }
    if (size > kValueChars)
        return false;
    const char* bytes = reinterpret_cast<const char*>(buffer);
    const void* end = std::memchr(bytes, 0, size);
    text.assign(bytes,
                end ? static_cast<std::size_t>(static_cast<const char*>(end) - bytes) : size);
    return true;
}

bool setText(HKEY key, const char* value, const std::string& text) {
    const std::wstring wide = widePath(text);
    return RegSetValueExW(key, widePath(value).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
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

// The further plug-in folders as one REG_MULTI_SZ of UTF-16 paths, so a folder whose name the
// ANSI code page lacks is kept as it is.
bool readFolderList(std::vector<std::string>& folders) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool read =
        RegQueryValueExW(key, kMoreFoldersValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size <= kMoreFoldersBytes;
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
    read = read && RegQueryValueExW(key, kMoreFoldersValue, nullptr, &type,
                                    reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!read)
        return false;
    folders.clear();
    const std::size_t end = size / sizeof(wchar_t); // the text added two NULs after the data
    for (std::size_t at = 0; at < end && text[at] != L'\0';) {
        const std::wstring one(&text[at]);
        folders.push_back(utf8Path(one.c_str()));
        at += one.size() + 1;
    }
    return true;
}

bool writeFolderList(const std::vector<std::string>& folders) {
    std::wstring text;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        text += widePath(folder);
        text += L'\0';
    }
    text += L'\0';
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool stored =
        RegSetValueExW(key, kMoreFoldersValue, 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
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
    bool readMorePluginFolders(std::vector<std::string>& folders) override {
        return readFolderList(folders);
    }
    bool writeMorePluginFolders(const std::vector<std::string>& folders) override {
        return writeFolderList(folders);
    }
    // "x y" in screen pixels.
    bool readWindowPlace(const char* name, int& x, int& y) override {
        std::string text;
        if (!readProgramValue((std::string(kWindowPrefix) + name).c_str(), text))
            return false;
        return std::sscanf(text.c_str(), "%d %d", &x, &y) == 2;
    }
    bool writeWindowPlace(const char* name, int x, int y) override {
        return writeProgramValue((std::string(kWindowPrefix) + name).c_str(),
                                 std::to_string(x) + " " + std::to_string(y));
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
        return readNumber(kParallelValue, mode);
    }

    bool readPluginProcess(std::uint32_t& mode) override { return readNumber(kProcessValue, mode); }

    // A DWORD beside the plug-in folder's value.
    static bool readNumber(const char* name, std::uint32_t& number) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPluginKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD value = 0, size = sizeof value, type = 0;
        const bool read =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value;
        RegCloseKey(key);
        if (read)
            number = value;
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
