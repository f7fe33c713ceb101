// Installing the virtual MIDI device in a Wine prefix (regsvr32): the driver file goes into
// the system folder under the name Wine's audio layer loads, and the device becomes the
// prefix's audio driver; the driver list it replaces is kept (the device serves the driver
// chosen from it behind its own ports) and put back on removal.
// User-interface thread.
#include <windows.h>

#include <string>
#include <vector>

#include "drivers/midi/WineDriverBehind.h"

namespace {

const wchar_t* const kInstalledFile = L"winezarnmidi.drv";
const wchar_t* const kWineDriversKey = L"Software\\Wine\\Drivers";
const wchar_t* const kAudioValue = L"Audio";

std::wstring modulePath() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&modulePath), &self);
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(path) : std::wstring();
}

std::wstring installedPath() {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::wstring();
    return std::wstring(folder) + L"\\" + kInstalledFile;
}

bool readText(HKEY root, const wchar_t* keyPath, const wchar_t* name, std::wstring& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD bytes = 0;
    bool found = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
                 type == REG_SZ;
    if (found) {
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        found = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                 &bytes) == ERROR_SUCCESS;
        out = text.data();
    }
    RegCloseKey(key);
    return found;
}

bool writeText(HKEY root, const wchar_t* keyPath, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG result =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

void deleteValue(HKEY root, const wchar_t* keyPath, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// Keeps the audio driver list that registering replaces, unless the device already is the
// prefix's driver (registering twice keeps the first list). No list is kept as no value.
void keepReplacedList() {
    std::wstring current;
    const bool present = readText(HKEY_CURRENT_USER, kWineDriversKey, kAudioValue, current);
    if (present && current == zvm::kDeviceDriverName)
        return;
    if (present)
        writeText(HKEY_CURRENT_USER, zvm::kReplacedListKey, zvm::kReplacedListValue, current);
    else
        deleteValue(HKEY_CURRENT_USER, zvm::kReplacedListKey, zvm::kReplacedListValue);
}

} // namespace

extern "C" HRESULT WINAPI DllRegisterServer() {
    const std::wstring source = modulePath();
    const std::wstring target = installedPath();
    if (source.empty() || target.empty())
        return E_FAIL;
    if (lstrcmpiW(source.c_str(), target.c_str()) != 0 &&
        !CopyFileW(source.c_str(), target.c_str(), FALSE))
        return HRESULT_FROM_WIN32(GetLastError());
    keepReplacedList();
    if (!writeText(HKEY_CURRENT_USER, kWineDriversKey, kAudioValue, zvm::kDeviceDriverName))
        return E_ACCESSDENIED;
    return S_OK;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
    std::wstring replaced;
    if (readText(HKEY_CURRENT_USER, zvm::kReplacedListKey, zvm::kReplacedListValue, replaced))
        writeText(HKEY_CURRENT_USER, kWineDriversKey, kAudioValue, replaced);
    else
        deleteValue(HKEY_CURRENT_USER, kWineDriversKey, kAudioValue);
    deleteValue(HKEY_CURRENT_USER, zvm::kReplacedListKey, zvm::kReplacedListValue);
    // A program that still has the driver loaded keeps the file; it goes with the next removal.
    const std::wstring target = installedPath();
    if (lstrcmpiW(modulePath().c_str(), target.c_str()) != 0)
        DeleteFileW(target.c_str());
    return S_OK;
}
