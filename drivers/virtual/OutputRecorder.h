// Records the driver's output channels into a WAV file without file access on the clock
// thread: each block is encoded into a preallocated ring that a writer thread drains.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/virtual/WavFile.h"

namespace zva {

class OutputRecorder {
  public:
    OutputRecorder() = default;
    ~OutputRecorder() { close(); }
    OutputRecorder(const OutputRecorder&) = delete;
    OutputRecorder& operator=(const OutputRecorder&) = delete;

    // User-interface thread (start): opens the file, allocates the ring, starts the writer.
    bool open(const std::string& path, int channels, double sampleRate, WavSampleFormat format,
              long blockFrames, double maxSeconds);
    // Clock thread; no allocation, no lock, no system call. `channels[c]` is the block of
    // output channel c (null for a channel the host has no buffer for). A block that does not
    // fit the ring (writer behind) or the length limit is dropped and counted.
    void pushBlock(const double* const* channels, long frames);
    // User-interface thread (stop): waits until the writer has drained the ring, completes
    // the file. Nothing may be pushed once it has begun.
    void close();

    std::uint64_t droppedFrames() const { return dropped_.load(); }

  private:
    static DWORD WINAPI writerMain(void* self);
    void drain();

    WavWriter writer_;
    WavSampleFormat format_ = WavSampleFormat::Float32;
    int channels_ = 0;
    int frameBytes_ = 0;
    std::vector<unsigned char> ring_;
    std::uint64_t capacityFrames_ = 0;
    std::uint64_t maxFrames_ = 0;
    std::uint64_t acceptedFrames_ = 0; // clock thread only
    // Single producer (clock thread) and single consumer (writer): frames written and read.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> closing_{false};
    HANDLE thread_ = nullptr;
};

} // namespace zva
