// Paths and names between the rack's UTF-8 text and the wide Windows calls, so that a plug-in
// whose path has characters the ANSI code page lacks is listed and loads. Any thread.
#pragma once

#include <string>

// UTF-8 to UTF-16. Text that is not valid UTF-8 is read in the ANSI code page instead, as the
// narrow calls would have read it.
std::wstring widePath(const char* text);
inline std::wstring widePath(const std::string& text) {
    return widePath(text.c_str());
}
// UTF-16 to UTF-8.
std::string utf8Path(const wchar_t* text);
