// What the Windows-side editor tests share: the real editor host installed over the test
// services, a message pump, the recorder fixture's control block, and client-area screenshots
// read back pixel by pixel and kept as build artefacts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/RackState.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/Win32EditorHost.h"
#include "plugins/fixtures/RecorderProtocol.h"
#include "support/TestServices.h"

// The test services, the Win32 editor host, and the label font the program creates at start-up.
class EditorTestEnvironment {
  public:
    ScopedTestServices services_;

    EditorTestEnvironment() {
        slotWindows().editors = &win32EditorHost();
        savedLook_ = genericEditorLook();
        // As the program makes it: 12 pixels high, Arial.
        font_ =
            CreateFontA(12, 5, 0, 0, 1, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
        genericEditorLook().font = font_;
        // The bitmaps are linked into the test executable: the null instance finds them there.
        genericEditorLook().instance = nullptr;
    }
    ~EditorTestEnvironment() {
        genericEditorLook() = savedLook_;
        DeleteObject(font_);
    }
    EditorTestEnvironment(const EditorTestEnvironment&) = delete;
    EditorTestEnvironment& operator=(const EditorTestEnvironment&) = delete;

  private:
    HFONT font_ = nullptr;
    GenericEditorLook savedLook_;
};

// Dispatches this thread's messages for about `ms` milliseconds (at least one full pass).
inline void pumpMessages(DWORD ms = 100) {
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        // Bounded by the time as well: a flood of repaints must not hold the pump.
        while (GetTickCount() - start < ms && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

// The test's own hold on a recorder fixture, so its control block outlives the slot's unload.
class RecorderFixture {
  public:
    explicit RecorderFixture(const std::string& name) : path(pluginPath(name)) {
        module_ = LoadLibraryA(path.c_str());
        if (!module_)
            return;
        auto control = reinterpret_cast<RecorderControlProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kRecorderControlExport)));
        auto reset = reinterpret_cast<RecorderResetProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kRecorderResetExport)));
        resetLog_ = reinterpret_cast<RecorderResetProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kRecorderResetLogExport)));
        if (reset)
            reset();
        if (control)
            block = control();
    }
    ~RecorderFixture() {
        if (module_)
            FreeLibrary(module_);
    }
    RecorderFixture(const RecorderFixture&) = delete;
    RecorderFixture& operator=(const RecorderFixture&) = delete;

    void resetLog() {
        if (resetLog_)
            resetLog_();
    }
    // The dispatcher calls logged since the last reset, in order.
    std::vector<RecorderCall> dispatcherCalls() const {
        std::vector<RecorderCall> calls;
        for (int i = 0; block && i < block->callCount; ++i)
            if (block->calls[i].kind == kRecordDispatcher)
                calls.push_back(block->calls[i]);
        return calls;
    }
    std::vector<std::int32_t> dispatcherOpcodes() const {
        std::vector<std::int32_t> opcodes;
        for (const RecorderCall& call : dispatcherCalls())
            opcodes.push_back(call.opcode);
        return opcodes;
    }
    int count(std::int32_t opcode) const {
        int n = 0;
        for (const RecorderCall& call : dispatcherCalls())
            n += call.opcode == opcode ? 1 : 0;
        return n;
    }

    std::string path;
    RecorderControl* block = nullptr;

  private:
    HMODULE module_ = nullptr;
    RecorderResetProc resetLog_ = nullptr;
};

// A client area read back from the screen, 0x00RRGGBB per pixel, top row first.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    bool save(const std::string& name) const; // as build dir/artefacts/<name>.bmp
};

constexpr std::uint32_t rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

inline Screenshot captureClient(HWND window) {
    Screenshot shot;
    RECT client;
    GetClientRect(window, &client);
    shot.width = client.right;
    shot.height = client.bottom;
    if (shot.width <= 0 || shot.height <= 0)
        return shot;
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, shot.width, shot.height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* source = static_cast<const std::uint32_t*>(bits);
    shot.pixels.assign(source, source + shot.width * shot.height);
    for (auto& p : shot.pixels)
        p &= 0x00FFFFFFu;
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return shot;
}

inline bool Screenshot::save(const std::string& name) const {
    CreateDirectoryA(ZARN_ARTEFACT_DIR, nullptr);
    const std::string file = std::string(ZARN_ARTEFACT_DIR) + "\\" + name + ".bmp";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3u + 3u) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    BITMAPFILEHEADER fileHeader = {};
    fileHeader.bfType = 0x4D42;
    fileHeader.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    fileHeader.bfSize = fileHeader.bfOffBits + imageBytes;
    BITMAPINFOHEADER infoHeader = {};
    infoHeader.biSize = sizeof infoHeader;
    infoHeader.biWidth = width;
    infoHeader.biHeight = height;
    infoHeader.biPlanes = 1;
    infoHeader.biBitCount = 24;
    infoHeader.biSizeImage = imageBytes;
    std::fwrite(&fileHeader, sizeof fileHeader, 1, out);
    std::fwrite(&infoHeader, sizeof infoHeader, 1, out);
    std::vector<unsigned char> row(rowBytes, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = at(x, y);
            row[static_cast<std::size_t>(x) * 3 + 0] = static_cast<unsigned char>(p & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(p >> 8 & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(p >> 16 & 0xFF);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0;
}

// The outer size the editor window must have for a client area of width x height.
inline SIZE expectedOuterSize(int width, int height) {
    SIZE s;
    s.cx = width + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    s.cy = height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    return s;
}

inline std::string windowText(HWND window) {
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string className(HWND window) {
    char text[256] = "";
    GetClassNameA(window, text, sizeof text);
    return text;
}
