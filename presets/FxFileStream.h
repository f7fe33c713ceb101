// Big-endian reading and writing of the .fxp/.fxb fields on an open file, with reads that
// never run past the end of the file and never allocate more than the file still holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/vst2.h"

// UI thread. Every read reports whether all of its bytes arrived; after a short read the
// values it was to fill are not to be used.
class FxFileReader {
  public:
    explicit FxFileReader(std::FILE* file);

    bool readInt32(VstInt32& value);
    bool readFloat(float& value);
    bool readBytes(void* data, std::size_t size);
    bool skip(std::size_t size);
    // Reads a block of `size` bytes whose size came from the file itself. A negative size, or
    // one larger than what is left of the file, is refused before anything is allocated.
    bool readBlock(std::int64_t size, std::vector<unsigned char>& bytes);

  private:
    std::FILE* file_;
    // Bytes from the current position to the end, -1 when the stream cannot tell.
    std::int64_t left_;
};

// UI thread. Remembers the first write that failed; nothing is written after it.
class FxFileWriter {
  public:
    explicit FxFileWriter(std::FILE* file) : file_(file) {}

    void writeInt32(VstInt32 value);
    void writeFloat(float value);
    void writeBytes(const void* data, std::size_t size);
    void writeZeros(std::size_t size);
    void fail() { failed_ = true; }
    // True when every write so far reached the stream (not necessarily the disk).
    bool ok() const;

  private:
    std::FILE* file_;
    bool failed_ = false;
};
