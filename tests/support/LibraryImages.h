// The start of a Windows library image of either width, as the linker writes it: the "MZ"
// stub, the PE signature at 0x80 and the COFF and optional headers after it. Test thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/LibraryWidth.h"
#include "platform/ReplaceFile.h"

constexpr std::size_t kImageSignatureAt = 0x80;

inline std::vector<unsigned char> libraryImageHeader(LibraryWidth width) {
    std::vector<unsigned char> bytes(512, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = static_cast<unsigned char>(kImageSignatureAt);
    unsigned char* pe = bytes.data() + kImageSignatureAt;
    pe[0] = 'P';
    pe[1] = 'E';
    const bool wide = width == LibraryWidth::bits64;
    const unsigned machine = wide ? 0x8664 : 0x14C;
    pe[4] = static_cast<unsigned char>(machine & 0xFF);
    pe[5] = static_cast<unsigned char>(machine >> 8);
    pe[20] = wide ? 0xF0 : 0xE0; // the optional header's size
    pe[24] = 0x0B;               // its magic: 0x10b or 0x20b
    pe[25] = wide ? 0x02 : 0x01;
    return bytes;
}

// Writes such a header as a file: a library of that width as far as its header tells.
inline bool writeLibraryImage(const std::string& path, LibraryWidth width) {
    const std::vector<unsigned char> bytes = libraryImageHeader(width);
    std::FILE* file = openFile(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
