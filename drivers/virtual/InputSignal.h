// What the virtual driver delivers on its input channels: a sine per channel, silence, or a
// WAV file played in a loop (driver channel c takes file channel c modulo the file's count).
#pragma once

#include <string>
#include <vector>

#include "drivers/virtual/DriverConfig.h"
#include "drivers/virtual/WavFile.h"

namespace zva {

class InputSignal {
  public:
    // User-interface thread (createBuffers): loads the WAV file if one is configured; a file
    // that cannot be read gives silence, with the reason in `error`.
    void prepare(const DriverConfig& config, long channels, double sampleRate, std::string& error);
    // Clock thread; no allocation. One block of channel `channel`, full scale.
    void render(long channel, double* out, long frames);
    // Clock thread; moves every channel on by one block.
    void advance(long frames);
    // User-interface thread (disposeBuffers): frees the loaded file and the per-channel state;
    // silence until the next prepare.
    void release();

  private:
    InputSource source_ = InputSource::Silence;
    std::vector<double> phase_;     // radians, per channel
    std::vector<double> increment_; // radians per frame, per channel
    double level_ = 0.0;
    WavData wav_;
    long wavFrame_ = 0;
};

} // namespace zva
