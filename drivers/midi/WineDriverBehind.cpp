// Choosing Wine's own driver behind the virtual MIDI device from the list it replaced.
#include "drivers/midi/WineDriverBehind.h"

#include <mutex>
#include <string>
#include <vector>

namespace zvm {
namespace {

constexpr int kPriorityUnavailable = 0;

// The replaced list as registering kept it; Wine's default list when none was set. An empty
// list (the prefix chose no driver) leaves nothing behind the device.
std::wstring replacedList() {
    wchar_t text[512] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kReplacedListKey, kReplacedListValue, RRF_RT_REG_SZ,
                     nullptr, text, &bytes) != ERROR_SUCCESS)
        return kWineDefaultList;
    return text;
}

std::vector<std::wstring> namesOf(const std::wstring& list) {
    std::vector<std::wstring> names;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(L',', begin);
        if (end == std::wstring::npos)
            end = list.size();
        if (end > begin)
            names.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}

template <typename Call> Call entry(HMODULE module, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads wine<name>.drv as Wine's audio layer does; false (and nothing kept) when the file is
// missing, lacks an audio entry point, or its device is unavailable.
bool load(const std::wstring& name, DriverBehind& driver, int& priority) {
    HMODULE module = LoadLibraryW((L"wine" + name + L".drv").c_str());
    if (!module)
        return false;
    DriverBehind loaded;
    loaded.module = module;
    auto getPriority = entry<DriverBehind::GetPriorityCall>(module, "GetPriority");
    loaded.getEndpointIDs = entry<DriverBehind::GetEndpointIDsCall>(module, "GetEndpointIDs");
    loaded.getAudioEndpoint = entry<DriverBehind::GetAudioEndpointCall>(module, "GetAudioEndpoint");
    loaded.getAudioSessionManager =
        entry<DriverBehind::GetAudioSessionManagerCall>(module, "GetAudioSessionManager");
    loaded.getPropValue = entry<DriverBehind::GetPropValueCall>(module, "GetPropValue");
    loaded.midMessage = entry<DriverBehind::MessageCall>(module, "midMessage");
    loaded.modMessage = entry<DriverBehind::MessageCall>(module, "modMessage");
    const int p = getPriority ? getPriority() : kPriorityUnavailable;
    if (!loaded.getEndpointIDs || !loaded.getAudioEndpoint || !loaded.getAudioSessionManager ||
        p == kPriorityUnavailable) {
        FreeLibrary(module);
        return false;
    }
    driver = loaded;
    priority = p;
    return true;
}

DriverBehind choose() {
    DriverBehind chosen;
    int chosenPriority = kPriorityUnavailable;
    for (const std::wstring& name : namesOf(replacedList())) {
        if (name == kDeviceDriverName)
            continue;
        DriverBehind candidate;
        int priority = kPriorityUnavailable;
        if (!load(name, candidate, priority))
            continue;
        if (priority > chosenPriority) {
            if (chosen.module)
                FreeLibrary(chosen.module);
            chosen = candidate;
            chosenPriority = priority;
        } else {
            FreeLibrary(candidate.module);
        }
    }
    return chosen;
}

} // namespace

const DriverBehind& driverBehind() {
    static std::once_flag once;
    static DriverBehind driver;
    std::call_once(once, [] { driver = choose(); });
    return driver;
}

} // namespace zvm
