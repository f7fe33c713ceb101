// The virtual driver's configuration from registry values. Every value may be a REG_DWORD or
// a REG_SZ holding a number or a word; a missing or unreadable value keeps its default.
#include "drivers/virtual/DriverConfig.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/virtual/DriverIds.h"

namespace zva {
namespace {

// Text values are read wide and kept as UTF-8, so a file named in letters outside the ANSI
// code page is found.
bool readText(HKEY key, const char* name, std::string& out) {
    const std::wstring wideName(name, name + std::strlen(name));
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return false;
    std::wstring value = text.data();
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH * 2];
        const DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded, MAX_PATH * 2);
        if (n > 0 && n <= MAX_PATH * 2)
            value = expanded;
    }
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return false;
    std::vector<char> utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, utf8.data(), needed, nullptr, nullptr);
    out = utf8.data();
    return true;
}

bool readNumber(HKEY key, const char* name, double& out) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
        // Going through the signed type lets a REG_DWORD carry negative numbers: 0xFFFFFFFF reads
        // as -1.
        out = static_cast<double>(static_cast<long>(value));
        return true;
    }
    std::string text;
    if (!readText(key, name, text))
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // Text that does not start with a number is refused, while anything after one is ignored:
    // "44100 Hz" gives 44100. Fractions such as "0.5" can only come in as text.
    if (end == text.c_str())
        return false;
    out = parsed;
    return true;
}

void readLong(HKEY key, const char* name, long& out) {
    double v = 0;
    // The fraction is dropped, not rounded: "2.9" gives 2.
    if (readNumber(key, name, v))
        out = static_cast<long>(v);
}

void readFlag(HKEY key, const char* name, bool& out) {
    double v = 0;
    // Flags are numeric: any number but 0 sets one, while a word such as "yes" is not a number and
    // keeps the default.
    if (readNumber(key, name, v))
        out = v != 0.0;
}

std::vector<double> parseList(const std::string& text) {
    std::vector<double> values;
    const char* p = text.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // No number starts here, so one character is skipped; the step also keeps the loop from
        // standing still. Any separator therefore works: "440, 880" and "440;880" both give 440
        // and 880.
        if (end == p) {
            ++p;
            continue;
        }
        values.push_back(v);
        p = end;
    }
    return values;
}

bool readNumberText(HKEY key, const char* name, std::string& out) {
    double v = 0;
    if (!readNumber(key, name, v))
        return false;
    out = std::to_string(static_cast<long>(v));
    return true;
}

// A list of numbers, or one REG_DWORD.
void readSelectors(HKEY key, const char* name, std::vector<long>& out) {
    std::string text;
    if (!readText(key, name, text) && !readNumberText(key, name, text))
        return;
    out.clear();
    for (double v : parseList(text))
        out.push_back(static_cast<long>(v));
}

std::string selectorList(const std::vector<long>& selectors) {
    std::string text;
    for (long s : selectors)
        text += (text.empty() ? "" : ",") + std::to_string(s);
    return text.empty() ? "none" : text;
}

std::string defaultOutputPath() {
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    std::string path = n > 0 && n < MAX_PATH ? folder : "C:\\";
    // The path is never empty here, so back() is valid; the check avoids a doubled backslash.
    if (path.back() != '\\')
        path += '\\';
    return path + "ZarnVirtualAsio.wav";
}

const char* sourceName(InputSource s) {
    switch (s) {
    case InputSource::Silence:
        return "silence";
    case InputSource::Wav:
        return "wav";
    default:
        return "sine";
    }
}

const char* formatName(WavSampleFormat f) {
    switch (f) {
    case WavSampleFormat::Pcm16:
        return "pcm16";
    case WavSampleFormat::Pcm24:
        return "pcm24";
    case WavSampleFormat::Pcm32:
        return "pcm32";
    default:
        return "float32";
    }
}

} // namespace

double DriverConfig::sineFrequency(long channel) const {
    // Without a list, channels get multiples of 440 Hz: channel 2, counted from 0, gets 1320.
    // Returning here also keeps size() - 1 below from wrapping around on an empty list.
    if (sineFrequencies.empty())
        return 440.0 * static_cast<double>(channel + 1);
    // Channels past the end share the last entry: with 440 and 880 listed, channel 5 gets 880.
    const size_t i = static_cast<size_t>(channel) < sineFrequencies.size()
                         ? static_cast<size_t>(channel)
                         : sineFrequencies.size() - 1;
    return sineFrequencies[i];
}

std::string configKeyPath() {
    char name[256];
    const DWORD n = GetEnvironmentVariableA(kConfigKeyVariable, name, sizeof name);
    return n > 0 && n < sizeof name ? std::string(name) : std::string(kConfigKey);
}

DriverConfig readDriverConfig() {
    DriverConfig c;
    c.outputWavPath = defaultOutputPath();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, configKeyPath().c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return c;
    readLong(key, "InputChannels", c.inputChannels);
    readLong(key, "OutputChannels", c.outputChannels);
    readLong(key, "InputSampleType", c.inputType);
    readLong(key, "OutputSampleType", c.outputType);
    readNumber(key, "SampleRate", c.sampleRate);
    readLong(key, "MinBufferSize", c.minBufferSize);
    readLong(key, "PreferredBufferSize", c.preferredBufferSize);
    c.maxBufferSize =
        c.maxBufferSize > c.preferredBufferSize ? c.maxBufferSize : c.preferredBufferSize;
    readLong(key, "MaxBufferSize", c.maxBufferSize);
    readLong(key, "Granularity", c.granularity);
    readFlag(key, "FailGetChannels", c.failGetChannels);
    readFlag(key, "FailGetBufferSize", c.failGetBufferSize);
    readFlag(key, "FailCreateBuffers", c.failCreateBuffers);
    readFlag(key, "FailStart", c.failStart);
    readNumber(key, "ReportSampleRate", c.reportSampleRate);
    readLong(key, "ReportDelayMs", c.reportDelayMs);
    std::string text;
    if (readText(key, "InputSource", text)) {
        if (lstrcmpiA(text.c_str(), "silence") == 0)
            c.inputSource = InputSource::Silence;
        else if (lstrcmpiA(text.c_str(), "wav") == 0)
            c.inputSource = InputSource::Wav;
        else
            c.inputSource = InputSource::Sine;
    }
    if (readText(key, "SineFrequencies", text))
        c.sineFrequencies = parseList(text);
    readNumber(key, "SineLevel", c.sineLevel);
    readText(key, "InputWavPath", c.inputWavPath);
    readText(key, "OutputWavPath", c.outputWavPath);
    if (readText(key, "OutputWavFormat", text)) {
        if (lstrcmpiA(text.c_str(), "pcm16") == 0)
            c.outputWavFormat = WavSampleFormat::Pcm16;
        else if (lstrcmpiA(text.c_str(), "pcm24") == 0)
            c.outputWavFormat = WavSampleFormat::Pcm24;
        else if (lstrcmpiA(text.c_str(), "pcm32") == 0)
            c.outputWavFormat = WavSampleFormat::Pcm32;
        else
            c.outputWavFormat = WavSampleFormat::Float32;
    }
    readNumber(key, "MaxRecordSeconds", c.maxRecordSeconds);
    readNumber(key, "MaxRunSeconds", c.maxRunSeconds);
    readText(key, "FaultIn", c.faultIn);
    readLong(key, "BadSwitchIndex", c.badSwitchIndex);
    readFlag(key, "CallAfterStop", c.callAfterStop);
    readSelectors(key, "MessagesOnStart", c.messagesOnStart);
    readSelectors(key, "MessagesEverySecond", c.messagesEverySecond);
    readSelectors(key, "MessagesAfterReset", c.messagesAfterReset);
    readLong(key, "MessageDelayMs", c.messageDelayMs);
    readLong(key, "NamedBufferSize", c.namedBufferSize);
    readLong(key, "LatencyStep", c.latencyStep);
    RegCloseKey(key);
    return c;
}

std::string describeConfig(const DriverConfig& c) {
    char text[2048];
    std::string frequencies;
    if (c.sineFrequencies.empty()) {
        frequencies = "440 Hz x channel number";
    } else {
        for (double f : c.sineFrequencies) {
            char one[32];
            std::snprintf(one, sizeof one, "%s%g", frequencies.empty() ? "" : ", ", f);
            frequencies += one;
        }
        frequencies += " Hz";
    }
    std::snprintf(
        text, sizeof text,
        "Configuration key: HKEY_LOCAL_MACHINE\\%s\n\n"
        "Channels: %ld in, %ld out\n"
        "Sample types: input %ld, output %ld\n"
        "Sample rate: %g Hz%s\n"
        "Buffer sizes: minimum %ld, preferred %ld, maximum %ld, granularity %ld\n"
        "Input: %s (sine %s at %g of full scale; WAV \"%s\")\n"
        "Output WAV: \"%s\" (%s, first %g s)\n"
        "Run limit: %g s (0 = none)\n"
        "Failing: getChannels %s, getBufferSize %s, createBuffers %s, start %s\n"
        "Sample-rate change report: %g Hz after %ld ms (0 = none)\n"
        "Faulting in: \"%s\"; bad half index %ld (0 = none); call after stop %s\n"
        "Messages: on start %s (after %ld ms), every second %s, after a reset %s; named buffer "
        "size %ld; latency step %ld",
        configKeyPath().c_str(), c.inputChannels, c.outputChannels, c.inputType, c.outputType,
        c.sampleRate, c.sampleRate > 0.0 ? "" : " (none reported; clock at 44100 Hz)",
        c.minBufferSize, c.preferredBufferSize, c.maxBufferSize, c.granularity,
        sourceName(c.inputSource), frequencies.c_str(), c.sineLevel, c.inputWavPath.c_str(),
        c.outputWavPath.c_str(), formatName(c.outputWavFormat), c.maxRecordSeconds, c.maxRunSeconds,
        c.failGetChannels ? "yes" : "no", c.failGetBufferSize ? "yes" : "no",
        c.failCreateBuffers ? "yes" : "no", c.failStart ? "yes" : "no", c.reportSampleRate,
        c.reportDelayMs, c.faultIn.c_str(), c.badSwitchIndex, c.callAfterStop ? "yes" : "no",
        selectorList(c.messagesOnStart).c_str(), c.messageDelayMs,
        selectorList(c.messagesEverySecond).c_str(), selectorList(c.messagesAfterReset).c_str(),
        c.namedBufferSize, c.latencyStep);
    return text;
}

} // namespace zva
