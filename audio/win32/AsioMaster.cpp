// The installed ASIO drivers as listed under HKEY_LOCAL_MACHINE "software\asio", opened and
// closed through COM by list position.
#include "audio/win32/AsioMaster.h"

#include <objbase.h>

#include <cstring>

#include "audio/StatusLog.h"
#include "audio/asio.h"
#include "platform/FaultGuard.h"

namespace {

constexpr DWORD kMaxKeyName = 256;

// A string value of an open key; false when it is missing or not a string. Stored strings
// need not end in a terminator, so room for one is added.
bool readString(HKEY key, const char* valueName, std::string& out, DWORD* typeOut = nullptr) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    std::vector<char> text(bytes + 1, '\0');
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &bytes) != ERROR_SUCCESS)
        return false;
    out.assign(text.data());
    if (typeOut != nullptr)
        *typeOut = type;
    return true;
}

// One registered driver as the ASIO key names it, before its class has been checked.
struct Candidate {
    std::string keyName;
    std::string classId;
    std::string description;
    bool hasDescription = false;
    std::string classKeyName; // the matching subkey of HKEY_CLASSES_ROOT "clsid", if any
};

template <typename Visit> void forEachSubkey(HKEY key, Visit visit) {
    char name[kMaxKeyName];
    for (DWORD i = 0;; ++i) {
        DWORD length = kMaxKeyName;
        const LONG r = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_MORE_DATA)
            continue;
        if (r != ERROR_SUCCESS)
            break;
        visit(name);
    }
}

// Finds each candidate's class among the subkeys of HKEY_CLASSES_ROOT "clsid", comparing the
// names one by one and ignoring case, so a class id spelled in another case still matches.
// One pass serves every candidate: the class list holds thousands of keys.
void matchClassKeys(std::vector<Candidate>& candidates) {
    HKEY classes = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "clsid", 0, KEY_READ, &classes) != ERROR_SUCCESS)
        return;
    forEachSubkey(classes, [&](const char* name) {
        for (Candidate& c : candidates)
            if (c.classKeyName.empty() && lstrcmpiA(name, c.classId.c_str()) == 0)
                c.classKeyName = name;
    });
    RegCloseKey(classes);
}

// The server's path is read and looked for through the wide calls: a driver installed in a
// folder named in letters outside the ANSI code page is listed too.
bool readWideString(HKEY key, std::wstring& out, DWORD& type) {
    DWORD bytes = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &bytes) != ERROR_SUCCESS)
        return false;
    out.assign(text.data());
    return true;
}

// An expandable string names the file through environment variables, as COM reads it.
std::wstring expanded(const std::wstring& text) {
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return text;
    std::vector<wchar_t> out(needed + 1, L'\0');
    if (ExpandEnvironmentStringsW(text.c_str(), out.data(), needed + 1) == 0)
        return text;
    return out.data();
}

bool isExistingFile(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A bare file name is looked for where COM and the loader look for it (the program's folder,
// the system folders, the search path), as the ASIO driver for Wine registers itself; any other
// path must name the file itself.
bool isServerFile(const std::wstring& file) {
    if (isExistingFile(file.c_str()))
        return true;
    if (file.find_first_of(L"\\/:") != std::wstring::npos)
        return false;
    wchar_t found[MAX_PATH];
    const DWORD length = SearchPathW(nullptr, file.c_str(), nullptr, MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH && isExistingFile(found);
}

// The InprocServer32 default value of the class names an existing file.
bool hasServerFile(const std::string& classKeyName) {
    const std::string path = "clsid\\" + classKeyName + "\\InprocServer32";
    HKEY server = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS)
        return false;
    std::wstring file;
    DWORD type = 0;
    bool ok = readWideString(server, file, type);
    if (ok && type == REG_EXPAND_SZ)
        file = expanded(file);
    ok = ok && !file.empty() && isServerFile(file);
    RegCloseKey(server);
    return ok;
}

// A step under the fault guard; false when it faulted.
template <typename Body> bool guarded(FaultGuard& guard, Body body) {
    return guard.run([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// A driver given up may still have a thread of its own running in its library: the library
// stays loaded until the process ends, whatever COM later frees. Its code is found through the
// object's table of methods, read under the guard (the object may be damaged).
void pinLibraryOf(FaultGuard& guard, IASIO* driver) {
    const void* methods = nullptr;
    if (!guarded(guard, [&] { methods = *reinterpret_cast<const void* const*>(driver); }) ||
        methods == nullptr)
        return;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCSTR>(methods), &module);
}

bool parseClassId(const std::string& text, CLSID& clsid) {
    wchar_t wide[64];
    if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 64) == 0)
        return false;
    return SUCCEEDED(CLSIDFromString(wide, &clsid));
}

} // namespace

AsioMaster::AsioMaster(FaultGuard& guard, const RackState* logTo) : guard_(guard), logTo_(logTo) {
    HKEY asioKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, KEY_READ, &asioKey) != ERROR_SUCCESS)
        return;
    std::vector<Candidate> candidates;
    forEachSubkey(asioKey, [&](const char* keyName) {
        HKEY driverKey = nullptr;
        if (RegOpenKeyExA(asioKey, keyName, 0, KEY_READ, &driverKey) != ERROR_SUCCESS)
            return;
        Candidate c;
        c.keyName = keyName;
        if (readString(driverKey, "clsid", c.classId) && !c.classId.empty()) {
            c.hasDescription = readString(driverKey, "description", c.description);
            candidates.push_back(c);
        }
        RegCloseKey(driverKey);
    });
    RegCloseKey(asioKey);
    if (candidates.empty())
        return;
    matchClassKeys(candidates);
    for (const Candidate& c : candidates) {
        Entry entry;
        if (c.classKeyName.empty() || !hasServerFile(c.classKeyName) ||
            !parseClassId(c.classKeyName, entry.clsid))
            continue;
        entry.name = c.hasDescription ? c.description : c.keyName;
        if (entry.name.size() > kMaxNameLength)
            entry.name.resize(kMaxNameLength);
        entries_.push_back(entry);
    }
    if (!entries_.empty()) {
        // S_FALSE (already initialised on this thread) also needs its CoUninitialize.
        comInitialised_ = SUCCEEDED(CoInitialize(nullptr));
    }
}

AsioMaster::~AsioMaster() {
    for (Entry& entry : entries_)
        release(entry);
    entries_.clear();
    if (comInitialised_)
        CoUninitialize();
    comInitialised_ = false;
}

int AsioMaster::count() {
    return static_cast<int>(entries_.size());
}

void AsioMaster::name(int index, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    if (index < 0 || index >= count())
        return;
    const std::string& text = entries_[static_cast<size_t>(index)].name;
    const int length = static_cast<int>(text.size());
    if (length < size) {
        std::memcpy(buffer, text.c_str(), static_cast<size_t>(length) + 1);
    } else if (size >= 4) {
        const int kept = size - 4;
        std::memcpy(buffer, text.data(), static_cast<size_t>(kept));
        std::memcpy(buffer + kept, "...", 4);
    } else {
        // Too small even for the ellipsis: as much of the name as fits.
        std::memcpy(buffer, text.data(), static_cast<size_t>(size) - 1);
        buffer[size - 1] = '\0';
    }
}

IASIO* AsioMaster::open(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    Entry& entry = entries_[static_cast<size_t>(index)];
    if (entry.driver != nullptr)
        return nullptr;
    void* object = nullptr;
    HRESULT created = E_FAIL;
    // The class id serves as the interface id too: drivers answer their own class id. The
    // driver's library runs its own code in here (its class factory and constructor).
    if (!guarded(guard_, [&] {
            created =
                CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, entry.clsid, &object);
        })) {
        logCrash(entry, "its creation");
        return nullptr;
    }
    if (FAILED(created) || object == nullptr)
        return nullptr;
    entry.driver = static_cast<IASIO*>(object);
    return entry.driver;
}

void AsioMaster::close(int index) {
    if (index < 0 || index >= count())
        return;
    release(entries_[static_cast<size_t>(index)]);
}

void AsioMaster::abandon(int index) {
    if (index < 0 || index >= count())
        return;
    Entry& entry = entries_[static_cast<size_t>(index)];
    if (entry.driver != nullptr)
        pinLibraryOf(guard_, entry.driver);
    entry.driver = nullptr;
}

void AsioMaster::release(Entry& entry) {
    IASIO* driver = entry.driver;
    entry.driver = nullptr;
    if (driver != nullptr && !guarded(guard_, [driver] { driver->Release(); }))
        logCrash(entry, "Release");
}

void AsioMaster::logCrash(const Entry& entry, const char* call) const {
    if (logTo_ != nullptr)
        StatusLog(*logTo_,
                  ("ASIO driver \"" + entry.name + "\" crashed in " + call + " and is switched off")
                      .c_str());
}

std::unique_ptr<AsioDriverList> createAsioMaster(FaultGuard& guard, const RackState* logTo) {
    return std::make_unique<AsioMaster>(guard, logTo);
}
