// UTF-8 and UTF-16 conversions for paths and names, through MultiByteToWideChar and
// WideCharToMultiByte.
#include "platform/win32/WidePaths.h"

#include <windows.h>

#include <vector>

namespace {

std::wstring toWide(UINT codePage, DWORD flags, const char* text) {
    // The length of -1 makes the count include the terminating null, so the buffer below has room
    // for it.
    const int needed = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::vector<wchar_t> wide(static_cast<std::size_t>(needed));
    if (MultiByteToWideChar(codePage, flags, text, -1, wide.data(), needed) <= 0)
        return std::wstring();
    // Built from the pointer, the string ends at the null and its size leaves the terminator out.
    return std::wstring(wide.data());
}

} // namespace

std::wstring widePath(const char* text) {
    if (!text || !text[0])
        return std::wstring();
    // The strict flag makes invalid UTF-8 fail and come back empty, which selects the ANSI
    // reading: a lone byte 0xE9 before "a" takes that path.
    std::wstring wide = toWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    return wide.empty() ? toWide(CP_ACP, 0, text) : wide;
}

std::string utf8Path(const wchar_t* text) {
    if (!text || !text[0])
        return std::string();
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::vector<char> narrow(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr) <= 0)
        return std::string();
    return std::string(narrow.data());
}
