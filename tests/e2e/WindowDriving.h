// Win32 helpers for the end-to-end tests: they drive a running Zarn.exe from outside as a user
// would (commands to its controls, texts read back, boxes answered, the registry, a screenshot).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/Screenshot.h"
#include "support/Utf8Calls.h"

namespace e2e {

// The window title of the program of this tree (the 64-bit one says so).
const char* const kRackTitle = ZARN_RACK_TITLE;

// ---- small Win32 helpers --------------------------------------------------------------------

inline bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs = 10000) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// The tests' texts are UTF-8, as the rack's.
inline std::string narrow(const std::wstring& w) {
    if (w.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

inline std::wstring widen(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// Window texts and list texts are read with the wide calls, which Wine carries across
// processes.
inline std::string windowText(HWND w) {
    wchar_t text[512] = {};
    SendMessageW(w, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return narrow(text);
}

inline std::vector<std::string> listLines(HWND list) {
    std::vector<std::string> lines;
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[512] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        lines.push_back(narrow(text));
    }
    return lines;
}

inline std::vector<std::string> comboEntries(HWND combo) {
    std::vector<std::string> entries;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[512] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(narrow(text));
    }
    return entries;
}

inline int comboCount(HWND combo) {
    return static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
}
inline int comboSelection(HWND combo) {
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}
inline bool isPressed(HWND button) {
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A visible top-level dialog (message box or file dialog) of the given title.
inline HWND findDialog(const char* title) {
    HWND w = FindWindowA("#32770", title);
    return w && IsWindowVisible(w) ? w : nullptr;
}

inline HWND waitForDialog(const char* title, DWORD timeoutMs = 10000) {
    HWND found = nullptr;
    waitFor([&] { return (found = findDialog(title)) != nullptr; }, timeoutMs);
    return found;
}

inline BOOL CALLBACK findStaticText(HWND child, LPARAM out) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        const std::string t = windowText(child);
        if (!t.empty()) {
            *reinterpret_cast<std::string*>(out) = t;
            return FALSE;
        }
    }
    return TRUE;
}

inline BOOL CALLBACK findVisibleEdit(HWND child, LPARAM out) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Edit") == 0 && IsWindowVisible(child)) {
        *reinterpret_cast<HWND*>(out) = child;
        return FALSE;
    }
    return TRUE;
}

// The text of a message box: its one static control with text.
inline std::string boxText(HWND box) {
    std::string text;
    EnumChildWindows(box, findStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

inline void pressDialogButton(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Any visible top-level dialog other than the rack window, for "nothing popped up".
inline HWND anyOtherDialog(HWND rackWindow) {
    HWND w = nullptr;
    while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr)
        if (w != rackWindow && IsWindowVisible(w))
            return w;
    return nullptr;
}

// Title and text of a dialog, for failure messages.
inline std::string describe(HWND dialog) {
    return dialog ? "\"" + windowText(dialog) + "\": " + boxText(dialog) : "none";
}

// Waits for a box of this title, checks its text and presses OK.
inline void dismissBox(const char* title, const std::string& expectedText) {
    HWND box = waitForDialog(title);
    ASSERT_NE(box, nullptr) << "no message box titled " << title << "; showing: "
                            << describe(anyOtherDialog(FindWindowA("#32770", kRackTitle)));
    EXPECT_EQ(boxText(box), expectedText);
    pressDialogButton(box, IDOK);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));
}

// A file dialog of this title as a user fills it: the path typed into its file name field,
// then OK; returns once the dialog has gone.
inline void fillFileDialog(const char* title, const std::string& path) {
    HWND dialog = waitForDialog(title);
    ASSERT_NE(dialog, nullptr) << title;
    HWND edit = nullptr;
    ASSERT_TRUE(waitFor([&] {
        EnumChildWindows(dialog, findVisibleEdit, reinterpret_cast<LPARAM>(&edit));
        return edit != nullptr;
    }));
    const std::wstring text = widen(path);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    pressDialogButton(dialog, IDOK);
    ASSERT_TRUE(waitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }));
}

inline HWND visibleMenu() {
    HWND w = FindWindowA("#32768", nullptr);
    return w && IsWindowVisible(w) ? w : nullptr;
}

// ---- registry ---------------------------------------------------------------------------------

inline void setText(HKEY root, const char* key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    setRegistryTextUtf8(k, name, value);
    RegCloseKey(k);
}

inline void setNumber(const char* key, const char* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

inline bool fileExists(const std::string& path) {
    return fileAttributesUtf8(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string fileContents(const std::string& path) {
    std::string contents;
    std::FILE* in = openFileUtf8(path, "rb");
    if (!in)
        return contents;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        contents.append(chunk, got);
    std::fclose(in);
    return contents;
}

// ---- the screenshot ------------------------------------------------------------------------

// Copies the window's screen area into a 24-bit BMP file.
inline bool captureWindow(HWND w, const std::string& path) {
    return captureWindowArea(w).writeBmp(path);
}

} // namespace e2e
