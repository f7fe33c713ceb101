// Test set-up around the virtual ASIO driver under Wine: registering the DLL, giving this test
// process a configuration key of its own (so test programs sharing a prefix do not meet), and
// finding the driver in an AsioMaster.
#pragma once

#include <windows.h>

#include <string>

#include "audio/win32/AsioMaster.h"
#include "support/Utf8Calls.h"

inline std::string virtualDriverPath() {
    return std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll";
}

// Loads the driver DLL and runs its DllRegisterServer; the library stays loaded while the
// object lives, so its DllCanUnloadNow can be asked.
class LoadedVirtualDriver {
  public:
    LoadedVirtualDriver() : module_(loadLibraryUtf8(virtualDriverPath().c_str())) {}
    ~LoadedVirtualDriver() {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    LoadedVirtualDriver(const LoadedVirtualDriver&) = delete;
    LoadedVirtualDriver& operator=(const LoadedVirtualDriver&) = delete;

    bool loaded() const { return module_ != nullptr; }
    long call(const char* exportName) const {
        using Entry = HRESULT(STDAPICALLTYPE*)();
        Entry entry =
            reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module_, exportName)));
        return entry != nullptr ? entry() : E_NOTIMPL;
    }
    long registerServer() const { return call("DllRegisterServer"); }
    long unregisterServer() const { return call("DllUnregisterServer"); }
    long canUnloadNow() const { return call("DllCanUnloadNow"); }

  private:
    HMODULE module_;
};

// The driver's configuration for this process: a key of its own under HKEY_LOCAL_MACHINE,
// named to the driver through the environment, emptied at the start and deleted at the end.
class ScopedDriverConfig {
  public:
    explicit ScopedDriverConfig(const std::string& name)
        : path_("Software\\Zarn\\VirtualAsioTests\\" + name) {
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", path_.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr);
    }
    ~ScopedDriverConfig() {
        clear();
        RegCloseKey(key_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
        SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", nullptr);
    }
    ScopedDriverConfig(const ScopedDriverConfig&) = delete;
    ScopedDriverConfig& operator=(const ScopedDriverConfig&) = delete;

    void set(const char* name, DWORD value) {
        RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
    }
    void set(const char* name, const std::string& value) { setRegistryTextUtf8(key_, name, value); }
    // Removes every value, back to the driver's defaults.
    void clear() {
        char name[256];
        for (;;) {
            DWORD length = sizeof name;
            if (RegEnumValueA(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            RegDeleteValueA(key_, name);
        }
    }

  private:
    std::string path_;
    HKEY key_ = nullptr;
};

// Position of the first entry of that name, -1 if none.
inline int findDriver(AsioDriverList& list, const char* wanted) {
    char name[128];
    for (int i = 0; i < list.count(); ++i) {
        list.name(i, name, sizeof name);
        if (std::string(name) == wanted)
            return i;
    }
    return -1;
}

// A temporary file name in the test's own folder.
inline std::string tempFile(const std::string& name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "zarn-asio-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           name;
}
