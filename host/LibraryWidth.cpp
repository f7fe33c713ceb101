// Reads a library's width from its PE header: the "MZ" stub points to the "PE\0\0" signature,
// whose optional header starts with 0x10b for a 32-bit image and 0x20b for a 64-bit one.
#include "host/LibraryWidth.h"

#include <cstdint>

#include "platform/DynamicLibraries.h"

namespace {

// Real libraries put their PE header within the first few hundred bytes.
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kNewHeaderOffsetAt = 0x3C;
constexpr std::size_t kOptionalMagicAfterSignature = 24;
constexpr unsigned kMagic32 = 0x10B;
constexpr unsigned kMagic64 = 0x20B;

unsigned littleEndian16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

std::uint32_t littleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

LibraryWidth libraryWidthOf(const unsigned char* bytes, std::size_t size) {
    if (!bytes || size < kNewHeaderOffsetAt + 4 || bytes[0] != 'M' || bytes[1] != 'Z')
        return LibraryWidth::unknown;
    const std::uint32_t signatureAt = littleEndian32(bytes + kNewHeaderOffsetAt);
    // Compared without adding to the offset, which comes from the file and may be anything.
    if (signatureAt > size || size - signatureAt < kOptionalMagicAfterSignature + 2)
        return LibraryWidth::unknown;
    const unsigned char* signature = bytes + signatureAt;
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0)
        return LibraryWidth::unknown;
    switch (littleEndian16(signature + kOptionalMagicAfterSignature)) {
    case kMagic32:
        return LibraryWidth::bits32;
    case kMagic64:
        return LibraryWidth::bits64;
    default:
        return LibraryWidth::unknown;
    }
}

LibraryWidth libraryWidthOfFile(DynamicLibraries& libraries, const char* path) {
    if (!path)
        return LibraryWidth::unknown;
    unsigned char header[kHeaderBytes];
    return libraryWidthOf(header, libraries.readStart(path, header, sizeof header));
}

const char* otherWidthRefusal(LibraryWidth width, bool programIs64Bit) {
    if (width == LibraryWidth::bits64 && !programIs64Bit)
        return "a 64-bit plug-in: use Zarn64";
    if (width == LibraryWidth::bits32 && programIs64Bit)
        return "a 32-bit plug-in: use Zarn";
    return nullptr;
}
