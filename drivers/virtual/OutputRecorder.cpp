// Records the driver's output channels into a WAV file without file access on the clock
// thread: each block is encoded into a preallocated ring that a writer thread drains.
#include "drivers/virtual/OutputRecorder.h"

#include <algorithm>

namespace zva {

namespace {
constexpr double kRingSeconds = 4.0;
constexpr DWORD kWriterPollMs = 20;
// About once a second the header follows the data, so a session that ends abnormally still
// leaves a readable file.
constexpr int kPollsPerHeaderUpdate = 50;
} // namespace

bool OutputRecorder::open(const std::string& path, int channels, double sampleRate,
                          WavSampleFormat format, long blockFrames, double maxSeconds) {
    // Ends an earlier recording first, so no writer thread is still reading the ring when it is
    // replaced below.
    close();
    if (channels <= 0 || !writer_.open(path, channels, sampleRate, format))
        return false;
    format_ = format;
    channels_ = channels;
    frameBytes_ = wavBytesPerSample(format) * channels;
    // Four seconds at 44100 Hz are 176400 frames; the floor of eight blocks takes over only for
    // blocks above 22050 frames.
    capacityFrames_ = std::max<std::uint64_t>(static_cast<std::uint64_t>(sampleRate * kRingSeconds),
                                              8u * static_cast<std::uint64_t>(blockFrames));
    ring_.assign(static_cast<size_t>(capacityFrames_) * static_cast<size_t>(frameBytes_), 0);
    // A negative limit counts as zero, and pushBlock then drops every block.
    maxFrames_ = static_cast<std::uint64_t>(std::max(0.0, maxSeconds) * sampleRate);
    acceptedFrames_ = 0;
    written_ = 0;
    read_ = 0;
    dropped_ = 0;
    closing_ = false;
    // Started last: the writer thread uses the ring, the counters and the open file from its first
    // pass.
    thread_ = CreateThread(nullptr, 0, &OutputRecorder::writerMain, this, 0, nullptr);
    if (thread_ == nullptr) {
        writer_.close();
        return false;
    }
    return true;
}

void OutputRecorder::pushBlock(const double* const* channels, long frames) {
    // The thread handle doubles as the sign of an open recording, so the clock can push every
    // block even when nothing is being recorded.
    if (thread_ == nullptr || frames <= 0)
        return;
    const std::uint64_t count = static_cast<std::uint64_t>(frames);
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    // Pairs with the release in drain: frames counted as read have left the ring and may be
    // overwritten.
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    // Blocks are taken whole or not at all. With a limit of 2646000 frames and blocks of 512, 5167
    // blocks fit and the next is dropped although 496 frames remain.
    if (acceptedFrames_ + count > maxFrames_ || w - r + count > capacityFrames_) {
        dropped_.fetch_add(count, std::memory_order_relaxed);
        return;
    }
    const int bytes = wavBytesPerSample(format_);
    for (std::uint64_t n = 0; n < count; ++n) {
        // The counters run on without wrapping; only the index wraps, so a block may straddle the
        // end of the ring.
        unsigned char* frame = &ring_[static_cast<size_t>((w + n) % capacityFrames_) *
                                      static_cast<size_t>(frameBytes_)];
        for (int c = 0; c < channels_; ++c)
            encodeWavSample(channels[c] != nullptr ? channels[c][n] : 0.0, format_,
                            frame + c * bytes);
    }
    acceptedFrames_ += count;
    // Published after the whole block is encoded, so drain cannot see unfinished frames.
    written_.store(w + count, std::memory_order_release);
}

void OutputRecorder::drain() {
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    std::uint64_t r = read_.load(std::memory_order_relaxed);
    while (r < w) {
        const std::uint64_t start = r % capacityFrames_;
        // One write covers contiguous memory only. With a capacity of 176400, read at 176000 and
        // written at 177000, the first run is 400 frames and the second 600, from the ring's
        // start.
        const std::uint64_t run = std::min(w - r, capacityFrames_ - start);
        writer_.write(&ring_[static_cast<size_t>(start) * static_cast<size_t>(frameBytes_)],
                      static_cast<size_t>(run) * static_cast<size_t>(frameBytes_));
        r += run;
        read_.store(r, std::memory_order_release);
    }
}

DWORD WINAPI OutputRecorder::writerMain(void* self) {
    OutputRecorder& recorder = *static_cast<OutputRecorder*>(self);
    for (int polls = 1;; ++polls) {
        // Read before draining: a block pushed before the flag was set is then still caught by the
        // last drain.
        const bool last = recorder.closing_.load();
        recorder.drain();
        if (last)
            break;
        if (polls % kPollsPerHeaderUpdate == 0)
            recorder.writer_.updateHeader();
        Sleep(kWriterPollMs);
    }
    return 0;
}

void OutputRecorder::close() {
    if (thread_ != nullptr) {
        closing_ = true;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    // The file is completed only after the writer thread has ended, since that thread also writes
    // to it.
    writer_.close();
    ring_.clear();
    ring_.shrink_to_fit();
}

} // namespace zva
