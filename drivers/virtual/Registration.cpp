// Self-registration of the virtual driver (regsvr32): the ASIO driver entry under
// HKEY_LOCAL_MACHINE and the in-process server class under HKEY_CLASSES_ROOT.
#include <olectl.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "drivers/virtual/DriverIds.h"
#include "drivers/virtual/VirtualAsio.h"

namespace {

// The value is stored wide: the driver's own path may have letters outside the ANSI code page.
bool setWideString(HKEY root, const std::string& keyPath, const char* valueName,
                   const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring name =
        valueName ? std::wstring(valueName, valueName + std::strlen(valueName)) : std::wstring();
    const LONG r = RegSetValueExW(key, valueName ? name.c_str() : nullptr, 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// An ASCII value.
bool setString(HKEY root, const std::string& keyPath, const char* valueName,
               const std::string& value) {
    return setWideString(root, keyPath, valueName, std::wstring(value.begin(), value.end()));
}

std::string classKeyPath() {
    return std::string("CLSID\\") + zva::kClassIdText;
}

} // namespace

STDAPI DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(zva::moduleInstance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return SELFREG_E_CLASS;
    const std::string server = classKeyPath() + "\\InprocServer32";
    const bool ok = setString(HKEY_CLASSES_ROOT, classKeyPath(), nullptr, zva::kDriverName) &&
                    setWideString(HKEY_CLASSES_ROOT, server, nullptr, path) &&
                    setString(HKEY_CLASSES_ROOT, server, "ThreadingModel", "Apartment") &&
                    setString(HKEY_LOCAL_MACHINE, zva::kAsioKey, "CLSID", zva::kClassIdText) &&
                    setString(HKEY_LOCAL_MACHINE, zva::kAsioKey, "Description", zva::kDriverName);
    return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
    const std::string server = classKeyPath() + "\\InprocServer32";
    // RegDeleteKeyA refuses a key that still has subkeys, so InprocServer32 has to go before its
    // parent.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, server.c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, classKeyPath().c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, zva::kAsioKey);
    // The results of the deletions are ignored, so unregistering a driver that is not registered
    // also succeeds.
    return S_OK;
}
