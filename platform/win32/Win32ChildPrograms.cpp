// Helper programs under Win32: an unnamed file mapping and unnamed auto-reset events, which the
// child takes over with DuplicateHandle from the parent it is told on its command line; every
// child is in one job object that ends it when this process ends (the job's handle is closed
// then), and a child also watches its parent's handle.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/ChildPrograms.h"
#include "platform/win32/Win32ChildLink.h"
#include "platform/win32/Win32Services.h"

namespace {

constexpr std::uint32_t kLinkMagic = 0x5A434C4B; // "ZCLK"

// The start of the mapping, before the block the link hands out: the events as the parent's
// handle values, so that the child can take them over. Fixed sizes only.
struct LinkHeader {
    std::uint32_t magic;
    std::uint32_t eventCount;
    std::uint64_t bytes;
    std::uint64_t events[kMostChildEvents];
};
constexpr std::size_t kHeaderBytes = 128;
static_assert(sizeof(LinkHeader) <= kHeaderBytes, "the header fits its place");

// The job every child joins: never closed, so the system closes it, and ends the children,
// when this process ends.
HANDLE childJob() {
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        return made;
    }();
    return job;
}

std::wstring besideThisProgram(const char* program) {
    wchar_t own[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH * 2);
    std::wstring path(own, length);
    const std::size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    for (const char* c = program; *c; ++c)
        path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return path;
}

// The machine a Windows program at `path` is built for (IMAGE_FILE_MACHINE_...), from its PE
// header; 0 when the file cannot be read or is no program.
WORD programMachine(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    unsigned char bytes[4096] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(file);
    if (!ok || read < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return 0;
    const DWORD header =
        bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | static_cast<DWORD>(bytes[0x3F]) << 24;
    if (header > read - 6 || std::memcmp(bytes + header, "PE\0\0", 4) != 0)
        return 0;
    return static_cast<WORD>(bytes[header + 4] | bytes[header + 5] << 8);
}

// The system's own width, whatever this program's is (a 32-bit program on 64-bit Windows runs
// under WoW64).
bool systemIs64Bit() {
    SYSTEM_INFO info = {};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

std::string systemError(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed, error %lu", what, GetLastError());
    return text;
}

class Win32ChildLink final : public ChildLink {
  public:
    ~Win32ChildLink() override {
        end();
        for (HANDLE e : events_)
            if (e)
                CloseHandle(e);
        if (view_)
            UnmapViewOfFile(view_);
        if (mapping_)
            CloseHandle(mapping_);
        if (process_)
            CloseHandle(process_);
    }

    bool make(std::size_t sharedBytes, unsigned events, std::string& failure) {
        if (events > kMostChildEvents) {
            failure = "too many events";
            return false;
        }
        const std::uint64_t total = kHeaderBytes + sharedBytes;
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(total >> 32),
                                      static_cast<DWORD>(total & 0xFFFFFFFFu), nullptr);
        if (!mapping_) {
            failure = systemError("CreateFileMapping");
            return false;
        }
        view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (!view_) {
            failure = systemError("MapViewOfFile");
            return false;
        }
        auto* header = static_cast<LinkHeader*>(view_);
        header->magic = kLinkMagic;
        header->eventCount = events;
        header->bytes = sharedBytes;
        for (unsigned i = 0; i < events; ++i) {
            events_[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (!events_[i]) {
                failure = systemError("CreateEvent");
                return false;
            }
            header->events[i] = reinterpret_cast<std::uintptr_t>(events_[i]);
        }
        eventCount_ = events;
        return true;
    }

    bool run(const char* program, std::string& failure) {
        const std::wstring path = besideThisProgram(program);
        wchar_t line[MAX_PATH * 2 + 64];
        std::swprintf(line, sizeof line / sizeof line[0], L"\"%ls\" %lu %llu", path.c_str(),
                      GetCurrentProcessId(),
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mapping_)));
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(path.c_str(), line, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &info)) {
            failure = systemError("CreateProcess");
            return false;
        }
        if (HANDLE job = childJob())
            AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        return true;
    }

    void* shared() override { return static_cast<char*>(view_) + kHeaderBytes; }
    void signal(unsigned event) override {
        if (event < eventCount_)
            SetEvent(events_[event]);
    }
    // Messages other threads send to this thread's windows are handled while it waits, and
    // nothing else: a window the program makes with one of this thread's as its owner or
    // parent (a plug-in's editor) waits for this thread to answer, which would otherwise not
    // come before the call's bound.
    Wait wait(unsigned event, unsigned timeoutMs) override {
        if (event >= eventCount_)
            return Wait::ended;
        HANDLE both[2] = {events_[event], process_};
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD spent = GetTickCount() - start;
            const DWORD left = spent >= timeoutMs ? 0 : timeoutMs - spent;
            const DWORD got = MsgWaitForMultipleObjects(2, both, FALSE, left, QS_SENDMESSAGE);
            if (got == WAIT_OBJECT_0)
                return Wait::signalled;
            if (got == WAIT_TIMEOUT)
                return Wait::timedOut;
            if (got != WAIT_OBJECT_0 + 2)
                return Wait::ended;
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    bool ended() override { return WaitForSingleObject(process_, 0) != WAIT_TIMEOUT; }
    void end() override {
        if (process_ && !ended()) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 2000);
        }
    }

  private:
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    HANDLE events_[kMostChildEvents] = {};
    unsigned eventCount_ = 0;
    HANDLE process_ = nullptr;
};

class Win32ChildPrograms final : public ChildPrograms {
  public:
    ProgramCheck check(const char* program, bool is64Bit) override {
        const DWORD attributes = GetFileAttributesW(besideThisProgram(program).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return ProgramCheck::missing;
        // A file of that name built for the other width (left from an older build, or copied
        // over) is not the program that can run the plug-in.
        const WORD wanted = is64Bit ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
        if (programMachine(besideThisProgram(program)) != wanted)
            return ProgramCheck::missing;
        if (is64Bit && !systemIs64Bit())
            return ProgramCheck::needs64BitSystem;
        return ProgramCheck::runs;
    }
    std::unique_ptr<ChildLink> start(const char* program, std::size_t sharedBytes, unsigned events,
                                     std::string& failure) override {
        auto link = std::make_unique<Win32ChildLink>();
        if (!link->make(sharedBytes, events, failure) || !link->run(program, failure))
            return nullptr;
        return link;
    }
};

} // namespace

ChildPrograms& win32ChildPrograms() {
    static Win32ChildPrograms programs;
    return programs;
}

bool joinParent(const wchar_t* commandLine, ParentLink& link) {
    // The program's own path comes first, quoted; then the parent's id and its mapping.
    const wchar_t* at = commandLine;
    if (*at == L'"') {
        at = std::wcschr(at + 1, L'"');
        if (!at)
            return false;
        ++at;
    } else {
        while (*at && *at != L' ')
            ++at;
    }
    unsigned long parentId = 0;
    unsigned long long mappingValue = 0;
    if (std::swscanf(at, L"%lu %llu", &parentId, &mappingValue) != 2)
        return false;
    link.parent = OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE, FALSE, parentId);
    if (!link.parent)
        return false;
    HANDLE self = GetCurrentProcess();
    HANDLE mapping = nullptr;
    if (!DuplicateHandle(link.parent,
                         reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(mappingValue)), self,
                         &mapping, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    CloseHandle(mapping);
    if (!view)
        return false;
    const auto* header = static_cast<const LinkHeader*>(view);
    if (header->magic != kLinkMagic || header->eventCount > kMostChildEvents)
        return false;
    for (unsigned i = 0; i < header->eventCount; ++i) {
        HANDLE event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(header->events[i]));
        if (!DuplicateHandle(link.parent, event, self, &link.events[i], 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return false;
    }
    link.eventCount = header->eventCount;
    link.bytes = static_cast<std::size_t>(header->bytes);
    link.shared = static_cast<char*>(view) + kHeaderBytes;
    return true;
}
