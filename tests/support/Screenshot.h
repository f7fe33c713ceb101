// Screenshots for the Windows-side tests: a stretch of a device context read back pixel by
// pixel, and written out as a 24-bit BMP file for a person to look at.
#pragma once

#include <windows.h>

#include "support/Utf8Calls.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Pixels read back from the screen, 0x00RRGGBB each, top row first.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    bool writeBmp(const std::string& path) const;
#ifdef ZARN_ARTEFACT_DIR
    // As <name>.bmp in the build's artefacts folder, in the tests that keep artefacts.
    bool save(const std::string& name) const {
        createDirectoryUtf8(ZARN_ARTEFACT_DIR, nullptr);
        return writeBmp(std::string(ZARN_ARTEFACT_DIR) + "\\" + name + ".bmp");
    }
#endif
};

constexpr std::uint32_t rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

// The width x height pixels of `source` from (x, y) on; empty for an empty size.
inline Screenshot captureArea(HDC source, int x, int y, int width, int height) {
    Screenshot shot;
    if (width <= 0 || height <= 0)
        return shot;
    shot.width = width;
    shot.height = height;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    shot.pixels.assign(first, first + static_cast<std::size_t>(width) * height);
    for (auto& p : shot.pixels)
        p &= 0x00FFFFFFu;
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    return shot;
}

// A window's client area, at most mostHeight rows of pixels of it from the top (an editor's
// client area may be far taller than the screen).
inline Screenshot captureClient(HWND window, int mostHeight = 1 << 30) {
    RECT client;
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    Screenshot shot = captureArea(dc, 0, 0, client.right,
                                  client.bottom < mostHeight ? client.bottom : mostHeight);
    ReleaseDC(window, dc);
    return shot;
}

// A whole window, frame and all, as it shows on the screen.
inline Screenshot captureWindowArea(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    HDC screen = GetDC(nullptr);
    Screenshot shot = captureArea(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    return shot;
}

inline bool Screenshot::writeBmp(const std::string& path) const {
    std::FILE* out = openFileUtf8(path.c_str(), "wb");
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
    // Bottom row first, as a BMP with a positive height keeps them.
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
