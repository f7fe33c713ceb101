// The virtual driver's configuration: read from registry values when a driver object is
// created, with defaults that make a stock installation run. User-interface thread.
#pragma once

#include <string>
#include <vector>

#include "audio/asio.h"

namespace zva {

enum class InputSource { Sine, Silence, Wav };
enum class WavSampleFormat { Pcm16, Pcm24, Pcm32, Float32 };

struct DriverConfig {
    long inputChannels = 8;
    long outputChannels = 8;
    ASIOSampleType inputType = ASIOSTInt32LSB;
    ASIOSampleType outputType = ASIOSTInt32LSB;
    double sampleRate = 44100.0; // reported; 0 reports "no rate"
    long minBufferSize = 256;
    long preferredBufferSize = 512;
    long maxBufferSize = 4096;
    long granularity = -1; // powers of two between minimum and maximum
    bool failGetChannels = false;
    bool failGetBufferSize = false;
    bool failCreateBuffers = false;
    bool failStart = false;
    double reportSampleRate = 0.0; // > 0: sampleRateDidChange(this rate) once after start
    long reportDelayMs = 50;
    InputSource inputSource = InputSource::Sine;
    std::vector<double> sineFrequencies; // one per input channel, the last repeated; empty:
                                         // 440 Hz x (channel + 1)
    double sineLevel = 0.25;             // peak, as a fraction of the type's full scale
    std::string inputWavPath;
    std::string outputWavPath; // empty: nothing recorded
    WavSampleFormat outputWavFormat = WavSampleFormat::Float32;
    double maxRecordSeconds = 60.0; // the recording keeps the first this many seconds
    double maxRunSeconds = 0.0;     // > 0: the clock stops after this much audio
    // A driver that misbehaves, for the host's crash protection: the IASIO call of this name
    // (or "Release", the last one) writes through a wild pointer; empty: none.
    std::string faultIn;
    long badSwitchIndex = 0;    // nonzero: every second block calls back with this half index
    bool callAfterStop = false; // calls the buffer switch once more after stop has returned
    // asioMessage selectors the driver sends, as real drivers do, each only when the host
    // answers kAsioSelectorSupported for it: after every start (messageDelayMs after it), once
    // a second while running, and after the start that follows a reset the host carried out
    // in answer to the driver's own reset request.
    std::vector<long> messagesOnStart;
    std::vector<long> messagesEverySecond;
    std::vector<long> messagesAfterReset;
    long messageDelayMs = 20;
    long namedBufferSize = 0; // sent with kAsioBufferSizeChange; 0: the size in use
    long latencyStep = 0;     // each kAsioLatenciesChanged first adds this to the output latency

    // The rate the clock runs at: the reported one, or 44100 Hz when none is reported.
    double clockRate() const { return sampleRate > 0.0 ? sampleRate : 44100.0; }
    double sineFrequency(long channel) const;
};

// Reads HKEY_LOCAL_MACHINE\Software\Zarn\VirtualAsio (or the key the environment names).
DriverConfig readDriverConfig();
// The key read, as text (for the control panel).
std::string configKeyPath();
// One line per setting, for the control panel.
std::string describeConfig(const DriverConfig& config);

} // namespace zva
