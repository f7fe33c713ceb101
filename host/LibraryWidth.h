// The width a Windows library was built for, read from its PE header before it is loaded: the
// 32-bit program cannot load a 64-bit plug-in and the 64-bit one no 32-bit plug-in.
#pragma once

#include <cstddef>

class DynamicLibraries;

enum class LibraryWidth { unknown, bits32, bits64 };

// From the first bytes of a file: unknown unless they hold a PE image header of either width.
LibraryWidth libraryWidthOf(const unsigned char* bytes, std::size_t size);

// UI thread. Reads the start of the file at path (UTF-8, as the library is loaded); unknown
// when it cannot be read.
LibraryWidth libraryWidthOfFile(DynamicLibraries& libraries, const char* path);

// The message for a library of the other width than this program
// ("a 64-bit plug-in: use Zarn64" / "a 32-bit plug-in: use Zarn"), or null when it may load.
const char* otherWidthRefusal(LibraryWidth width, bool programIs64Bit);
