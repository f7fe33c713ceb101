// The virtual MIDI device from a test's side under Wine: registering it in the prefix (before
// the process first asks winmm for MIDI ports), its settings, and writing message lines into
// a port's pipe as a user's sender would.
#pragma once

#include <windows.h>

#include "support/Utf8Calls.h"

#include <string>

namespace virtual_midi {

// Registers the device as the prefix's audio driver (DllRegisterServer of the driver file in
// `binDir`). True on success.
inline bool registerDevice(const std::string& binDir) {
    HMODULE dll = loadLibraryUtf8((binDir + "\\winezarnmidi.drv").c_str());
    if (!dll)
        return false;
    using Register = HRESULT(WINAPI*)();
    auto reg = reinterpret_cast<Register>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    const bool ok = reg && reg() == S_OK;
    FreeLibrary(dll);
    return ok;
}

inline void setValue(const std::string& key, const char* name, const std::string& text) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    setRegistryTextUtf8(k, name, text);
    RegCloseKey(k);
}

inline std::string value(const std::string& key, const char* name) {
    char text[512] = {};
    DWORD bytes = sizeof text - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return std::string();
    return text;
}

// Points the device of this process (and of the programs it starts) at its own settings key,
// which is emptied first.
inline void useSettingsKey(const std::string& key) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    SetEnvironmentVariableA("ZARN_VIRTUAL_MIDI_KEY", key.c_str());
}

// Writes `lines` into port `port` (1-based) of the device whose PipeName is `pipeName`, as
// one writer that then closes its end. Waits up to `timeoutMs` for the port to be open and
// free. True once everything is written.
inline bool send(const std::string& pipeName, int port, const std::string& lines,
                 DWORD timeoutMs = 5000) {
    const std::string path = "\\\\.\\pipe\\" + pipeName + "-" + std::to_string(port);
    const DWORD start = GetTickCount();
    HANDLE pipe = INVALID_HANDLE_VALUE;
    while ((pipe = createFileUtf8(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr)) == INVALID_HANDLE_VALUE) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(pipe, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) &&
        written == lines.size();
    CloseHandle(pipe);
    return ok;
}

} // namespace virtual_midi
