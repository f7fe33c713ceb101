// The Windows file, library and registry calls the tests make, taking UTF-8 paths as the rack
// does and calling the wide functions, so that the tests pass from a clone in a folder named in
// letters outside the ANSI code page. Each mirrors the narrow call it replaces. Any thread.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// UTF-8 to UTF-16 (the tests' own, so that tests not linked with the rack's core use it too).
inline std::wstring wideText(const std::string& text) {
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 1)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], needed);
    wide.resize(static_cast<std::size_t>(needed - 1));
    return wide;
}

// UTF-16 to UTF-8.
inline std::string utf8Text(const wchar_t* wide) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return std::string();
    std::string text(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], needed, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(needed - 1));
    return text;
}

inline HMODULE loadLibraryUtf8(const std::string& path) {
    return LoadLibraryW(wideText(path).c_str());
}
inline BOOL copyFileUtf8(const std::string& from, const std::string& to, BOOL failIfExists) {
    return CopyFileW(wideText(from).c_str(), wideText(to).c_str(), failIfExists);
}
inline BOOL createDirectoryUtf8(const std::string& path, SECURITY_ATTRIBUTES* security) {
    return CreateDirectoryW(wideText(path).c_str(), security);
}
inline BOOL removeDirectoryUtf8(const std::string& path) {
    return RemoveDirectoryW(wideText(path).c_str());
}
inline BOOL deleteFileUtf8(const std::string& path) {
    return DeleteFileW(wideText(path).c_str());
}
inline DWORD fileAttributesUtf8(const std::string& path) {
    return GetFileAttributesW(wideText(path).c_str());
}
inline HANDLE createFileUtf8(const std::string& path, DWORD access, DWORD share,
                             SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                             HANDLE templateFile) {
    return CreateFileW(wideText(path).c_str(), access, share, security, disposition, flags,
                       templateFile);
}
inline std::FILE* openFileUtf8(const std::string& path, const char* mode) {
    return _wfopen(wideText(path).c_str(), wideText(mode).c_str());
}
// A REG_SZ value stored wide, with its terminating NUL; a null name is the key's default value.
inline LONG setRegistryTextUtf8(HKEY key, const char* name, const std::string& text) {
    const std::wstring wide = wideText(text);
    const std::wstring wideName = name ? wideText(name) : std::wstring();
    return RegSetValueExW(key, name ? wideName.c_str() : nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// A text value read wide, as UTF-8 (up to its first NUL); `missing` when the key or the value
// is not there.
inline std::string registryTextUtf8(HKEY root, const std::string& key, const char* name,
                                    const std::string& missing = "<none>") {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return missing;
    wchar_t text[1024] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    const std::wstring wideName = name ? wideText(name) : std::wstring();
    const LONG r = RegQueryValueExW(k, name ? wideName.c_str() : nullptr, nullptr, &type,
                                    reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? utf8Text(text) : missing;
}
