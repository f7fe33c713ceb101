// Big-endian field writing for preset and bank files.
#include "presets/FxFileWriter.h"

#include <algorithm>
#include <cstdint>

#include "presets/BigEndian.h"

// Encodes fields as big-endian bytes and passes them all through writeBytes, which appends to the
// caller's vector if there is one and otherwise writes to the file. A short file write sets
// failed_, after which further writes do nothing, so a caller can write a whole record and ask
// ok() once at the end.
void FxFileWriter::writeBytes(const void* data, std::size_t size) {
    if (failed_ || size == 0)
        return;
    if (bytes_ != nullptr) {
        const auto* b = static_cast<const unsigned char*>(data);
        bytes_->insert(bytes_->end(), b, b + size);
        return;
    }
    if (std::fwrite(data, 1, size, file_) != size)
        failed_ = true;
}

void FxFileWriter::writeInt32(VstInt32 value) {
    unsigned char b[4];
    encodeBigEndian32(static_cast<std::uint32_t>(value), b);
    writeBytes(b, sizeof b);
}

void FxFileWriter::writeFloat(float value) {
    unsigned char b[4];
    encodeBigEndianFloat(value, b);
    writeBytes(b, sizeof b);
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
    // With a memory target there is no stream to ask, so only failed_ counts.
    return !failed_ && (file_ == nullptr || std::ferror(file_) == 0);
}
