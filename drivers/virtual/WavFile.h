// WAV files of the virtual driver: the input file read whole into memory, and the output
// file written as a stream of interleaved frames whose header follows it as it grows.
// User-interface thread or the recorder's writer thread; never the clock thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/virtual/DriverConfig.h"

namespace zva {

struct WavData {
    int channels = 0;
    double sampleRate = 0.0;
    int formatTag = 0; // 1 PCM, 3 IEEE float (an extensible file gives its sub-format)
    int bitsPerSample = 0;
    std::vector<float> samples; // interleaved, full scale -1.0 .. 1.0
    long frames() const { return channels > 0 ? static_cast<long>(samples.size() / channels) : 0; }
    float at(long frame, int channel) const {
        return samples[static_cast<size_t>(frame) * static_cast<size_t>(channels) +
                       static_cast<size_t>(channel)];
    }
};

// PCM 8/16/24/32-bit and float 32/64-bit, plain or extensible; false with an explanation when
// the file cannot be used.
bool readWav(const std::string& path, WavData& out, std::string& error);

int wavBytesPerSample(WavSampleFormat format);
// Full-scale value to the file's sample bytes, saturating.
void encodeWavSample(double value, WavSampleFormat format, unsigned char* out);

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter() { close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, int channels, double sampleRate, WavSampleFormat format);
    void write(const unsigned char* frames, size_t bytes);
    // Brings the header's lengths up to what has been written and flushes the file, so that
    // a process that ends without close() still leaves a file players open.
    void updateHeader();
    // Completes the header with the lengths written and closes the file.
    void close();
    bool isOpen() const { return file_ != nullptr; }

  private:
    void writeSizes(long end);

    std::FILE* file_ = nullptr;
    std::uint32_t dataBytes_ = 0;
    long dataSizeOffset_ = 0;
    long factOffset_ = -1;
    int frameBytes_ = 0;
};

} // namespace zva
