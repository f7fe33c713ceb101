// Big-endian field access for preset and bank files, bounded by the size of the file.
#include "presets/FxFileStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A stream that cannot seek is read in pieces of this size, so a lying size field costs at
// most one piece beyond the bytes that really arrive.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Measures by seeking to the end and back again: at position 8 of a 100-byte file the result is
// 92. A stream that refuses any of these steps gives -1, which switches off the size checks in
// FxFileReader.
std::int64_t bytesLeftIn(std::FILE* file) {
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, position, SEEK_SET) != 0 || end < position)
        return -1;
    return static_cast<std::int64_t>(end) - position;
}

// Widens each byte to unsigned before shifting, so a first byte of 0x80 or more cannot overflow an
// int. 00 00 01 02 gives 258.
std::uint32_t fromBigEndian(const unsigned char (&b)[4]) {
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

} // namespace

FxFileReader::FxFileReader(std::FILE* file) : file_(file), left_(bytesLeftIn(file)) {}

// When the size is known, a read that is too long is refused before the stream moves. Otherwise
// the bytes that really came are counted off, even after a short read.
bool FxFileReader::readBytes(void* data, std::size_t size) {
    if (left_ >= 0 && static_cast<std::uint64_t>(left_) < size)
        return false;
    const std::size_t got = std::fread(data, 1, size, file_);
    if (left_ >= 0)
        left_ -= static_cast<std::int64_t>(got);
    return got == size;
}

bool FxFileReader::readInt32(VstInt32& value) {
    unsigned char b[4];
    if (!readBytes(b, sizeof b))
        return false;
    value = static_cast<VstInt32>(fromBigEndian(b));
    return true;
}

bool FxFileReader::readFloat(float& value) {
    unsigned char b[4];
    if (!readBytes(b, sizeof b))
        return false;
    const std::uint32_t bits = fromBigEndian(b);
    // Copies the bit pattern, so 3F 80 00 00 becomes 1.0; NaN and infinity pass through unchecked.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// Reads and discards instead of seeking, so it also works on streams that cannot seek and keeps
// left_ right. 600 bytes go as 256, 256 and 88.
bool FxFileReader::skip(std::size_t size) {
    unsigned char piece[256];
    while (size > 0) {
        const std::size_t n = std::min(size, sizeof piece);
        if (!readBytes(piece, n))
            return false;
        size -= n;
    }
    return true;
}

bool FxFileReader::readBlock(std::int64_t size, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (size < 0 || (left_ >= 0 && size > left_))
        return false;
    // On a 32-bit build a 64-bit size may not fit in memory terms, so it is refused before the
    // cast could cut it short.
    if (size > static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return false;
    const std::size_t wanted = static_cast<std::size_t>(size);
    if (left_ >= 0) {
        bytes.resize(wanted);
        // An empty block succeeds without a read, as data() may be null then.
        return wanted == 0 || readBytes(bytes.data(), wanted);
    }
    while (bytes.size() < wanted) {
        const std::size_t have = bytes.size();
        // The buffer grows only as bytes arrive: 100000 bytes are read as 65536 and then 34464.
        const std::size_t n = std::min(wanted - have, kPieceBytes);
        bytes.resize(have + n);
        if (!readBytes(bytes.data() + have, n))
            return false;
    }
    return true;
}

void FxFileWriter::writeBytes(const void* data, std::size_t size) {
    if (failed_ || size == 0)
        return;
    if (std::fwrite(data, 1, size, file_) != size)
        failed_ = true;
}

void FxFileWriter::writeInt32(VstInt32 value) {
    // Unsigned, so the shifts are well defined for negative values: -2 is written as FF FF FF FE.
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    writeBytes(b, sizeof b);
}

void FxFileWriter::writeFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeInt32(static_cast<VstInt32>(bits));
}

void FxFileWriter::writeZeros(std::size_t size) {
    static const unsigned char zeros[256] = {};
    while (size > 0) {
        const std::size_t n = std::min(size, sizeof zeros);
        writeBytes(zeros, n);
        size -= n;
    }
}

bool FxFileWriter::ok() const {
    return !failed_ && std::ferror(file_) == 0;
}
