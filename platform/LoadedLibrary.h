// A loaded dynamic library that lets itself go: move-only, released when it is reset, loaded
// over or destroyed, unless it was abandoned. One thread at a time, never the audio thread.
#pragma once

#include <utility>

#include "platform/DynamicLibraries.h"

class LoadedLibrary {
  public:
    LoadedLibrary() = default;
    ~LoadedLibrary() { reset(); }
    LoadedLibrary(LoadedLibrary&& other) noexcept
        : libraries_(other.libraries_), handle_(std::exchange(other.handle_, nullptr)),
          abandoned_(std::exchange(other.abandoned_, false)) {}
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept {
        if (this != &other) {
            reset();
            libraries_ = other.libraries_;
            handle_ = std::exchange(other.handle_, nullptr);
            abandoned_ = std::exchange(other.abandoned_, false);
        }
        return *this;
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Releases what it held, then loads `path` in place (no temporary holds the library at
    // any moment); empty when the system would not load it (libraries.loadFailure says why).
    void load(DynamicLibraries& libraries, const char* path) {
        reset();
        libraries_ = &libraries;
        handle_ = libraries.load(path);
    }

    explicit operator bool() const { return handle_ != nullptr; }
    LibraryHandle handle() const { return handle_; }
    // Null when empty or when the library has no such export.
    void* findExport(const char* name) const {
        return handle_ ? libraries_->findExport(handle_, name) : nullptr;
    }

    // Releases the library now (an abandoned one is only forgotten); empty afterwards.
    void reset() {
        LibraryHandle handle = std::exchange(handle_, nullptr);
        if (handle && !std::exchange(abandoned_, false))
            libraries_->release(handle);
    }

    // deliberate: the library is never released, only forgotten by the next reset or load.
    // For code that faulted or never returned: its clean-up cannot be trusted to run, nor its
    // code to be unmapped under a thread that may still be inside it, so it stays loaded
    // until the process ends.
    void abandon() { abandoned_ = handle_ != nullptr; }
    bool abandoned() const { return abandoned_; }

  private:
    DynamicLibraries* libraries_ = nullptr;
    LibraryHandle handle_ = nullptr;
    bool abandoned_ = false;
};
