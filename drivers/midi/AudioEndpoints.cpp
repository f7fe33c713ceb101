// The audio-device entry points that make Wine choose this driver. Wine's winmm takes its MIDI
// ports from the one driver that Wine's audio device layer (mmdevapi) has chosen among those
// named in HKCU\Software\Wine\Drivers "Audio" (each loaded as wine<name>.drv); the layer only
// considers a driver that answers these calls. The device ranks itself first and answers with
// the endpoints of Wine's own driver behind it, or with none.
#include <windows.h>

#include "drivers/midi/WineDriverBehind.h"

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
    zvm::driverBehind(); // chosen now, while the layer makes its own choice
    return kPriorityPreferred;
}

extern "C" HRESULT WINAPI GetEndpointIDs(int flow, WCHAR*** ids, GUID** guids, UINT* count,
                                         UINT* defaultIndex) {
    const zvm::DriverBehind& behind = zvm::driverBehind();
    if (behind.module)
        return behind.getEndpointIDs(flow, ids, guids, count, defaultIndex);
    *ids = nullptr;
    *guids = nullptr;
    *count = 0;
    *defaultIndex = 0;
    return S_OK;
}

// Only asked for an endpoint that GetEndpointIDs named, so only with a driver behind.
extern "C" HRESULT WINAPI GetAudioEndpoint(void* key, void* device, void** client) {
    const zvm::DriverBehind& behind = zvm::driverBehind();
    if (behind.module)
        return behind.getAudioEndpoint(key, device, client);
    if (client)
        *client = nullptr;
    return E_NOTIMPL;
}

extern "C" HRESULT WINAPI GetAudioSessionManager(void* device, void** manager) {
    const zvm::DriverBehind& behind = zvm::driverBehind();
    if (behind.module)
        return behind.getAudioSessionManager(device, manager);
    if (manager)
        *manager = nullptr;
    return E_NOTIMPL;
}

// Optional for the layer: a failure makes it read the property from the registry.
extern "C" HRESULT WINAPI GetPropValue(GUID* device, const void* key, void* value) {
    const zvm::DriverBehind& behind = zvm::driverBehind();
    if (behind.getPropValue)
        return behind.getPropValue(device, key, value);
    return E_NOTIMPL;
}
