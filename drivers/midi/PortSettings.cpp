// The virtual MIDI device's registry values. A missing or unreadable value keeps its default;
// a REG_DWORD may also be given as a REG_SZ number.
#include "drivers/midi/PortSettings.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace zvm {
namespace {

// Looks up the port count and the settings of a port in one registry key. Each public reader opens
// the key, lets the helpers overwrite variables that already hold their defaults, and closes it
// again, so nothing is cached between calls. The helpers change their out argument only on
// success, which is why their results can go unchecked.
const wchar_t* const kConfigKey = L"Software\\Zarn\\VirtualMidi";
const wchar_t* const kConfigKeyVariable = L"ZARN_VIRTUAL_MIDI_KEY";
constexpr std::size_t kNameCharacters = 31;

bool readText(HKEY key, const std::wstring& name, std::wstring& out) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // One character more than stored, all zero: a registry string may lack its terminator, and the
    // assignment below needs one.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &bytes) != ERROR_SUCCESS)
        return false;
    out = text.data();
    return true;
}

bool readNumber(HKEY key, const std::wstring& name, unsigned long& out) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    // A string too long for the four bytes fails here, and a short one such as "8" is turned away
    // by the type check; both are then read as text.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_DWORD) {
        out = value;
        return true;
    }
    std::wstring text;
    if (!readText(key, name, text))
        return false;
    wchar_t* end = nullptr;
    const unsigned long parsed = std::wcstoul(text.c_str(), &end, 10);
    // No digits at the start; "4 ports" would still give 4.
    if (end == text.c_str())
        return false;
    out = parsed;
    return true;
}

// The configuration key, open for reading, or null when it does not exist.
HKEY openConfig() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, configKeyPath().c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

PortFailure failureFrom(const std::wstring& text) {
    if (_wcsicmp(text.c_str(), L"open") == 0)
        return PortFailure::Open;
    if (_wcsicmp(text.c_str(), L"start") == 0)
        return PortFailure::Start;
    return PortFailure::None;
}

} // namespace

std::wstring configKeyPath() {
    wchar_t name[256];
    const DWORD n = GetEnvironmentVariableW(kConfigKeyVariable, name, 256);
    // n is the length on success, 0 for an unset variable and larger than the buffer when the text
    // does not fit; the last two fall back to the default key.
    return n > 0 && n < 256 ? std::wstring(name) : std::wstring(kConfigKey);
}

unsigned readPortCount() {
    unsigned long count = 1;
    if (HKEY key = openConfig()) {
        readNumber(key, L"PortCount", count);
        RegCloseKey(key);
    }
    return count < kMaxPorts ? static_cast<unsigned>(count) : kMaxPorts;
}

PortSettings readPortSettings(unsigned device) {
    // Device 0 reads Port1Name and Port1Fail and, without a PipeName value, gets the pipe
    // \\.\pipe\ZarnVirtualMidi-1. The number keeps the pipes apart, as the ports share one
    // PipeName.
    const std::wstring number = std::to_wstring(device + 1);
    PortSettings settings;
    settings.name = L"Zarn Virtual MIDI " + number;
    std::wstring pipeName = L"ZarnVirtualMidi";
    if (HKEY key = openConfig()) {
        readText(key, L"Port" + number + L"Name", settings.name);
        std::wstring failure;
        if (readText(key, L"Port" + number + L"Fail", failure))
            settings.failure = failureFrom(failure);
        readText(key, L"PipeName", pipeName);
        RegCloseKey(key);
    }
    if (settings.name.size() > kNameCharacters)
        settings.name.resize(kNameCharacters);
    settings.pipePath = L"\\\\.\\pipe\\" + pipeName + L"-" + number;
    return settings;
}

} // namespace zvm
