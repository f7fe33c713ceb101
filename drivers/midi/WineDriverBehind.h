// Wine's own audio driver behind the virtual MIDI device: the one the device replaced as the
// prefix's driver, loaded and chosen as Wine's audio layer chooses (the highest priority), so
// the prefix keeps its sound and its ALSA sequencer ports beside the virtual ones. (Wine's
// PulseAudio driver serves the ALSA driver's MIDI ports in the same way.)
#pragma once

#include <windows.h>

namespace zvm {

// The name the device is known by in HKCU\Software\Wine\Drivers "Audio" (wine<name>.drv).
constexpr const wchar_t* kDeviceDriverName = L"zarnmidi";
// Where registering keeps the driver list it replaced (HKEY_CURRENT_USER).
constexpr const wchar_t* kReplacedListKey = L"Software\\Zarn\\VirtualMidi";
constexpr const wchar_t* kReplacedListValue = L"ReplacedAudio";
// Wine's own list when the prefix names none.
constexpr const wchar_t* kWineDefaultList = L"pulse,alsa,oss,coreaudio";

struct DriverBehind {
    using GetPriorityCall = int(WINAPI*)();
    using GetEndpointIDsCall = HRESULT(WINAPI*)(int flow, WCHAR*** ids, GUID** guids, UINT* count,
                                                UINT* defaultIndex);
    using GetAudioEndpointCall = HRESULT(WINAPI*)(void* key, void* device, void** client);
    using GetAudioSessionManagerCall = HRESULT(WINAPI*)(void* device, void** manager);
    using GetPropValueCall = HRESULT(WINAPI*)(GUID* device, const void* key, void* value);
    using MessageCall = DWORD(WINAPI*)(UINT device, UINT message, DWORD_PTR user, DWORD_PTR param1,
                                       DWORD_PTR param2);

    HMODULE module = nullptr; // null: no driver behind the device
    GetEndpointIDsCall getEndpointIDs = nullptr;
    GetAudioEndpointCall getAudioEndpoint = nullptr;
    GetAudioSessionManagerCall getAudioSessionManager = nullptr;
    GetPropValueCall getPropValue = nullptr; // may be null while the module is not
    MessageCall midMessage = nullptr;        // may be null: no MIDI input ports behind
    MessageCall modMessage = nullptr;        // may be null: no MIDI output ports behind
};

// Chosen and loaded once per process, at the first call; any thread. Stays loaded.
const DriverBehind& driverBehind();

} // namespace zvm
