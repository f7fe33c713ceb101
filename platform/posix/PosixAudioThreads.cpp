// Audio worker threads on POSIX, for the native tests and benchmarks: plain pthreads and an
// unnamed semaphore to park on.
#include "platform/AudioThreads.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

struct WakeEvent::Impl {
    sem_t semaphore;
};

WakeEvent::WakeEvent() : impl_(std::make_unique<Impl>()) {
    sem_init(&impl_->semaphore, 0, 0);
}

WakeEvent::~WakeEvent() {
    sem_destroy(&impl_->semaphore);
}

// Several signals before a wait count as one, as with an automatic-reset event (two that race
// past the look may still both count: the waiter then wakes once more and finds nothing new).
void WakeEvent::signal() {
    int value = 0;
    if (sem_getvalue(&impl_->semaphore, &value) == 0 && value > 0)
        return;
    sem_post(&impl_->semaphore);
}

void WakeEvent::wait() {
    while (sem_wait(&impl_->semaphore) != 0 && errno == EINTR) {
    }
}

struct AudioWorkerThread::Impl {
    pthread_t thread{};
    bool started = false;
    Body body = nullptr;
    void* context = nullptr;
};

// At the ordinary priority: the POSIX build runs the native tests and benchmarks, where a
// spinning real-time thread could starve everything else sharing its processors.
AudioWorkerThread::AudioWorkerThread(Body body, void* context) : impl_(std::make_unique<Impl>()) {
    impl_->body = body;
    impl_->context = context;
    void* (*start)(void*) = [](void* impl) -> void* {
        auto* i = static_cast<Impl*>(impl);
        i->body(i->context);
        return nullptr;
    };
    impl_->started = pthread_create(&impl_->thread, nullptr, start, impl_.get()) == 0;
}

AudioWorkerThread::~AudioWorkerThread() {
    if (impl_->started)
        pthread_join(impl_->thread, nullptr);
}

bool AudioWorkerThread::started() const {
    return impl_->started;
}

int processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
