// WAV files of the virtual driver: the input file read whole into memory, and the output
// file written as a stream of interleaved frames whose header is completed when it closes.
#include "drivers/virtual/WavFile.h"

#include <windows.h>

#include <cmath>
#include <cstring>

namespace zva {
namespace {

// The driver's paths are UTF-8 (its configuration reads them wide), opened through the wide
// call so that a folder named in letters outside the ANSI code page works.
std::FILE* openUtf8(const std::string& path, const wchar_t* mode) {
    // The -1 length makes both conversions include the terminating null, so needed is at least 1
    // for an empty path and 0 only when the conversion fails.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        return nullptr;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], needed);
    return _wfopen(wide.c_str(), mode);
}

std::uint32_t le32(const unsigned char* p) {
    // Assembled byte by byte, so p needs no alignment. Each byte is widened before its shift,
    // because a top byte of 128 or more shifted by 24 would not fit an int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned le16(const unsigned char* p) {
    return static_cast<unsigned>(p[0] | p[1] << 8);
}

void put32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, unsigned v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

double pcmSample(const unsigned char* p, int bytes) {
    switch (bytes) {
    case 1:
        // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1.0 and 255 gives
        // 0.9921875. The wider formats are signed.
        return (static_cast<double>(p[0]) - 128.0) / 128.0;
    case 2:
        return static_cast<std::int16_t>(le16(p)) / 32768.0;
    case 3: {
        // The three bytes go into the top of the word so that the sample's sign bit lands in bit
        // 31 and no separate sign extension is needed: 0x400000 becomes 0x40000000, which divides
        // to 0.5.
        const std::uint32_t w = static_cast<std::uint32_t>(p[0]) << 8 |
                                static_cast<std::uint32_t>(p[1]) << 16 |
                                static_cast<std::uint32_t>(p[2]) << 24;
        return static_cast<std::int32_t>(w) / 2147483648.0;
    }
    default:
        return static_cast<std::int32_t>(le32(p)) / 2147483648.0;
    }
}

} // namespace

// Walks the chunks first and decodes only after the layout has passed its checks, so the order of
// the format and data chunks does not matter and out stays untouched when the result is false.
bool readWav(const std::string& path, WavData& out, std::string& error) {
    std::FILE* f = openUtf8(path, L"rb");
    if (f == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    int tag = 0, channels = 0, bits = 0, blockAlign = 0;
    double rate = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    size_t pos = 12;
    // A whole 8-byte chunk header must remain, which also keeps the subtraction below from
    // wrapping.
    while (pos + 8 <= bytes.size()) {
        const unsigned char* id = &bytes[pos];
        size_t size = le32(&bytes[pos + 4]);
        const size_t body = pos + 8;
        if (size > bytes.size() - body)
            size = bytes.size() - body; // a truncated last chunk keeps what is there
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16) {
            tag = static_cast<int>(le16(&bytes[body]));
            channels = static_cast<int>(le16(&bytes[body + 2]));
            rate = le32(&bytes[body + 4]);
            blockAlign = static_cast<int>(le16(&bytes[body + 12]));
            bits = static_cast<int>(le16(&bytes[body + 14]));
            // In an extensible file the real format tag is the first two bytes of the sub-format
            // GUID, which fills bytes 24 to 39 of the chunk.
            if (tag == 0xFFFE && size >= 40)
                tag = static_cast<int>(le16(&bytes[body + 24]));
        } else if (std::memcmp(id, "data", 4) == 0) {
            data = &bytes[body];
            dataSize = size;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: size 5 advances
        // 6 past the header.
        pos = body + size + (size & 1);
    }
    // Rounds up to whole bytes, so 20-bit samples take 3.
    const int sampleBytes = (bits + 7) / 8;
    const bool pcm = tag == 1 && bits >= 8 && bits <= 32;
    const bool ieee = tag == 3 && (bits == 32 || bits == 64);
    // Zero channels also covers a file with no usable format chunk. The block size check admits
    // only tightly packed samples: 24-bit stereo must have 6 bytes per frame, and 24 bits held in
    // 4-byte slots is refused.
    if (data == nullptr || channels <= 0 || (!pcm && !ieee) ||
        blockAlign != channels * sampleBytes) {
        error = "unsupported WAV layout";
        return false;
    }
    out.channels = channels;
    out.sampleRate = rate;
    out.formatTag = tag;
    out.bitsPerSample = bits;
    // Drops an incomplete last frame: 11 bytes of 16-bit stereo hold 5 samples, cut to 4, so the
    // sample count is a multiple of the channel count.
    const size_t count = dataSize / static_cast<size_t>(sampleBytes) /
                         static_cast<size_t>(channels) * static_cast<size_t>(channels);
    out.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * static_cast<size_t>(sampleBytes);
        if (ieee && bits == 32) {
            float v = 0;
            std::memcpy(&v, p, 4);
            out.samples[i] = v;
        } else if (ieee) {
            double v = 0;
            std::memcpy(&v, p, 8);
            out.samples[i] = static_cast<float>(v);
        } else {
            out.samples[i] = static_cast<float>(pcmSample(p, sampleBytes));
        }
    }
    return true;
}

int wavBytesPerSample(WavSampleFormat format) {
    switch (format) {
    case WavSampleFormat::Pcm16:
        return 2;
    case WavSampleFormat::Pcm24:
        return 3;
    default:
        return 4;
    }
}

void encodeWavSample(double value, WavSampleFormat format, unsigned char* out) {
    if (format == WavSampleFormat::Float32) {
        const float v = static_cast<float>(value);
        std::memcpy(out, &v, 4);
        return;
    }
    const int bytes = wavBytesPerSample(format);
    const double scale = std::ldexp(1.0, 8 * bytes - 1);
    // For Pcm16 the scale is 32768, so 1.0 rounds to 32768 and is clamped to 32767, while -1.0
    // fits exactly as -32768. Clamping must precede the integer conversion, which is undefined for
    // values out of range.
    double v = std::nearbyint(value * scale);
    if (v > scale - 1.0)
        v = scale - 1.0;
    if (v < -scale)
        v = -scale;
    const std::uint32_t w = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    for (int b = 0; b < bytes; ++b)
        out[b] = static_cast<unsigned char>(w >> (8 * b));
}

bool WavWriter::open(const std::string& path, int channels, double sampleRate,
                     WavSampleFormat format) {
    // Finishes any file still open, even if opening the new one then fails.
    close();
    file_ = openUtf8(path, L"wb");
    if (file_ == nullptr)
        return false;
    const int bytes = wavBytesPerSample(format);
    const bool isFloat = format == WavSampleFormat::Float32;
    frameBytes_ = bytes * channels;
    dataBytes_ = 0;
    const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate + 0.5);
    std::fwrite("RIFF", 1, 4, file_);
    put32(file_, 0); // completed by close
    std::fwrite("WAVEfmt ", 1, 8, file_);
    // The float format chunk is 18 bytes because it ends with a 16-bit extension size, written as
    // 0 below.
    put32(file_, isFloat ? 18 : 16);
    put16(file_, isFloat ? 3 : 1);
    put16(file_, static_cast<unsigned>(channels));
    put32(file_, rate);
    put32(file_, rate * static_cast<std::uint32_t>(frameBytes_));
    put16(file_, static_cast<unsigned>(frameBytes_));
    put16(file_, static_cast<unsigned>(8 * bytes));
    // Clears the offset left by an earlier float file; writeSizes takes a negative value to mean
    // there is no fact chunk.
    factOffset_ = -1;
    if (isFloat) {
        put16(file_, 0);
        std::fwrite("fact", 1, 4, file_);
        put32(file_, 4);
        factOffset_ = std::ftell(file_);
        put32(file_, 0);
    }
    std::fwrite("data", 1, 4, file_);
    dataSizeOffset_ = std::ftell(file_);
    put32(file_, 0);
    return true;
}

void WavWriter::write(const unsigned char* frames, size_t bytes) {
    if (file_ == nullptr)
        return;
    std::fwrite(frames, 1, bytes, file_);
    dataBytes_ += static_cast<std::uint32_t>(bytes);
}

// The three sizes of the header for a file that ends at `end`.
void WavWriter::writeSizes(long end) {
    std::fseek(file_, 4, SEEK_SET);
    // The RIFF size leaves out its own 8-byte header: 100 frames of 16-bit stereo end at 444 and
    // give 436.
    put32(file_, static_cast<std::uint32_t>(end - 8));
    if (factOffset_ >= 0) {
        std::fseek(file_, factOffset_, SEEK_SET);
        // The fact chunk counts frames, not bytes.
        put32(file_, frameBytes_ > 0 ? dataBytes_ / static_cast<std::uint32_t>(frameBytes_) : 0);
    }
    std::fseek(file_, dataSizeOffset_, SEEK_SET);
    put32(file_, dataBytes_);
}

void WavWriter::updateHeader() {
    if (file_ == nullptr)
        return;
    const long end = std::ftell(file_);
    writeSizes(end);
    // writeSizes leaves the position inside the header, so without this seek the next write would
    // overwrite the start of the samples.
    std::fseek(file_, end, SEEK_SET);
    std::fflush(file_);
}

void WavWriter::close() {
    if (file_ == nullptr)
        return;
    // The pad byte counts towards the RIFF size but not the data size: one mono 24-bit frame ends
    // at 48, giving 40 and 3.
    if (dataBytes_ & 1)
        std::fputc(0, file_);
    writeSizes(std::ftell(file_));
    std::fclose(file_);
    // Makes a repeated close, such as the destructor's, do nothing.
    file_ = nullptr;
}

} // namespace zva
