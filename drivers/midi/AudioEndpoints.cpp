// The audio-device entry points that make Wine choose this driver. Wine's winmm takes its MIDI
// ports from the one driver that Wine's audio device layer (mmdevapi) has chosen among those
// named in HKCU\Software\Wine\Drivers "Audio" (each loaded as wine<name>.drv); the layer only
// considers a driver that answers these four calls. The device offers no audio endpoints.
#include <windows.h>

namespace {

// The layer's ranking of drivers; the highest available one is chosen.
enum DriverPriority {
    kPriorityUnavailable = 0,
    kPriorityLow,
    kPriorityNeutral,
    kPriorityPreferred
};

} // namespace

extern "C" int WINAPI GetPriority() {
    return kPriorityPreferred;
}

// No render or capture endpoints, for either data flow.
extern "C" HRESULT WINAPI GetEndpointIDs(int /*flow*/, WCHAR*** ids, GUID** guids, UINT* count,
                                         UINT* defaultIndex) {
    *ids = nullptr;
    *guids = nullptr;
    *count = 0;
    *defaultIndex = 0;
    return S_OK;
}

// Never asked, as there are no endpoints; refuses if it is.
extern "C" HRESULT WINAPI GetAudioEndpoint(void* /*key*/, void* /*device*/, void** client) {
    if (client)
        *client = nullptr;
    return E_NOTIMPL;
}

extern "C" HRESULT WINAPI GetAudioSessionManager(void* /*device*/, void** manager) {
    if (manager)
        *manager = nullptr;
    return E_NOTIMPL;
}
