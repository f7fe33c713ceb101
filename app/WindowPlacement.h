// Where the rack's own windows ("Scenes", "MIDI Controls", "Rack load", "Plug-in folders") open:
// beside the rack window, each at a place of its own, covering neither the rack's slots nor one
// another where the screen allows; a place the user chose is kept. Plain rectangles, no window
// system. Any thread.
#pragma once

#include <cstdint>
#include <vector>

// A rectangle in screen pixels: left and top inside, right and bottom just outside.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ScreenRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// The area two rectangles share, 0 when they do not meet.
std::int64_t overlapArea(const ScreenRect& a, const ScreenRect& b);

// The place of a `width` x `height` window beside `rack`, wholly on `screen` where it fits (else
// at the screen's top left): first the place covering the least of `keepClear` (the slots, the
// other windows), then the least of the rest of the rack window, then the one nearest the rack,
// right of it before left of it, below and above.
ScreenRect placeBeside(const ScreenRect& screen, const ScreenRect& rack,
                       const std::vector<ScreenRect>& keepClear, int width, int height);

// One window to place: its size, and where the user last left it, if anywhere.
struct PlacedWindow {
    int width = 0;
    int height = 0;
    bool kept = false; // the user moved it: keep its top-left corner
    int keptLeft = 0;
    int keptTop = 0;
};

// The places of the windows, in their fixed order: a kept place stays (moved onto the screen
// when it is off it); every other window is placed beside the rack clear of the slots, the
// places of the windows before it and the kept places of those after it. Each window so has a
// place of its own, whichever of them are open.
std::vector<ScreenRect> placeWindows(const ScreenRect& screen, const ScreenRect& rack,
                                     const ScreenRect& slots,
                                     const std::vector<PlacedWindow>& windows);
