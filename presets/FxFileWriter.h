// Big-endian writing of the .fxp/.fxb fields on an open file or into bytes in memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "host/vst2.h"

// UI thread. Remembers the first write that failed; nothing is written after it.
class FxFileWriter {
  public:
    explicit FxFileWriter(std::FILE* file) : file_(file) {}
    // Appends to the caller's bytes.
    explicit FxFileWriter(std::vector<unsigned char>& bytes) : bytes_(&bytes) {}

    void writeInt32(VstInt32 value);
    void writeFloat(float value);
    void writeBytes(const void* data, std::size_t size);
    void writeZeros(std::size_t size);
    void fail() { failed_ = true; }
    // True when every write so far reached the stream (not necessarily the disk).
    bool ok() const;

  private:
    std::FILE* file_ = nullptr;
    std::vector<unsigned char>* bytes_ = nullptr;
    bool failed_ = false;
};
