// Audio worker threads on Win32: threads at time-critical priority, registered as "Pro Audio"
// with the multimedia class scheduler where avrt.dll offers it, and automatic-reset events.
#include "platform/AudioThreads.h"

#include <windows.h>

#include <process.h>

struct WakeEvent::Impl {
    HANDLE event = nullptr;
};

WakeEvent::WakeEvent() : impl_(std::make_unique<Impl>()) {
    impl_->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

WakeEvent::~WakeEvent() {
    if (impl_->event)
        CloseHandle(impl_->event);
}

void WakeEvent::signal() {
    SetEvent(impl_->event);
}

void WakeEvent::wait() {
    WaitForSingleObject(impl_->event, INFINITE);
}

struct AudioWorkerThread::Impl {
    HANDLE thread = nullptr;
    Body body = nullptr;
    void* context = nullptr;
};

namespace {

using SetCharacteristics = HANDLE(WINAPI*)(LPCWSTR task, LPDWORD index);
using RevertCharacteristics = BOOL(WINAPI*)(HANDLE task);

// The multimedia class scheduler's "Pro Audio" task for the calling thread, where the system
// has one (avrt.dll is there from Windows Vista on). Returns the registration to revert.
HANDLE joinProAudioTask(HMODULE avrt) {
    if (!avrt)
        return nullptr;
    auto set = reinterpret_cast<SetCharacteristics>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    DWORD index = 0;
    return set ? set(L"Pro Audio", &index) : nullptr;
}

void leaveProAudioTask(HMODULE avrt, HANDLE task) {
    if (!avrt || !task)
        return;
    auto revert = reinterpret_cast<RevertCharacteristics>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")));
    if (revert)
        revert(task);
}

} // namespace

unsigned __stdcall AudioWorkerThread::run(void* data) {
    auto* i = static_cast<Impl*>(data);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    HMODULE avrt = LoadLibraryW(L"avrt.dll");
    HANDLE task = joinProAudioTask(avrt);
    i->body(i->context);
    leaveProAudioTask(avrt, task);
    if (avrt)
        FreeLibrary(avrt);
    return 0;
}

AudioWorkerThread::AudioWorkerThread(Body body, void* context) : impl_(std::make_unique<Impl>()) {
    impl_->body = body;
    impl_->context = context;
    // _beginthreadex rather than CreateThread: the body may use the C runtime.
    const uintptr_t handle = _beginthreadex(nullptr, 0, run, impl_.get(), 0, nullptr);
    impl_->thread = reinterpret_cast<HANDLE>(handle);
}

AudioWorkerThread::~AudioWorkerThread() {
    if (!impl_->thread)
        return;
    WaitForSingleObject(impl_->thread, INFINITE);
    CloseHandle(impl_->thread);
}

bool AudioWorkerThread::started() const {
    return impl_->thread != nullptr;
}

int processorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}
