// The placement of the rack's own windows: beside the rack where the screen has room, clear of
// the slots and of one another, on the screen, a kept place kept, and the least covered place
// when nothing is clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/WindowPlacement.h"

namespace {

ScreenRect rectAt(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

bool inside(const ScreenRect& outer, const ScreenRect& r) {
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right &&
           r.bottom <= outer.bottom;
}

std::string text(const ScreenRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// The five windows as the program sizes them under Wine's 8-point dialog font: "Scenes",
// "MIDI Controls", "Rack load", "Plug-in folders" and "Tempo" (outer sizes, frame and caption
// included).
const std::vector<PlacedWindow> kFiveWindows = {
    {291, 301}, {351, 270}, {306, 270}, {351, 270}, {306, 230}};

// The rack window's outer rectangle and its slots' (four columns of four panels) at a corner.
struct Rack {
    ScreenRect window;
    ScreenRect slots;
};
Rack rackAt(int left, int top) {
    return {rectAt(left, top, 746, 576), rectAt(left + 9, top + 56, 528, 488)};
}

} // namespace

TEST(WindowPlacement, OverlapIsTheSharedArea) {
    EXPECT_EQ(overlapArea(rectAt(0, 0, 10, 10), rectAt(5, 5, 10, 10)), 25);
    EXPECT_EQ(overlapArea(rectAt(0, 0, 10, 10), rectAt(10, 0, 10, 10)), 0); // touching
    EXPECT_EQ(overlapArea(rectAt(0, 0, 10, 10), rectAt(30, 30, 5, 5)), 0);
    EXPECT_EQ(overlapArea(rectAt(0, 0, 10, 10), rectAt(2, 2, 3, 3)), 9);
}

TEST(WindowPlacement, WithRoomAWindowOpensAgainstTheRacksRightEdgeAtItsTop) {
    const ScreenRect screen = rectAt(0, 0, 1920, 1080);
    const Rack rack = rackAt(100, 80);
    const ScreenRect place = placeBeside(screen, rack.window, {rack.slots}, 300, 250);
    EXPECT_EQ(place, rectAt(rack.window.right, rack.window.top, 300, 250));
    // No room right of it: left of it, still at its top.
    const Rack right = rackAt(1920 - 746, 80);
    EXPECT_EQ(placeBeside(screen, right.window, {right.slots}, 300, 250),
              rectAt(1920 - 746 - 300, 80, 300, 250));
}

TEST(WindowPlacement, TheFiveWindowsCoverNeitherTheSlotsNorOneAnother) {
    struct Case {
        const char* what;
        ScreenRect screen;
        Rack rack;
        bool roomForAll; // else only the slots are kept clear
    };
    const Case cases[] = {
        {"centred on 1280x1024, as the rack window opens", rectAt(0, 0, 1280, 1024),
         rackAt((1280 - 746) / 2, (1024 - 576) / 2), true},
        {"top left on 1280x1024", rectAt(0, 0, 1280, 1024), rackAt(0, 0), true},
        {"at the right edge of 1280x1024", rectAt(0, 0, 1280, 1024), rackAt(1280 - 746, 100), true},
        {"centred on 1920x1080", rectAt(0, 0, 1920, 1080), rackAt(587, 252), true},
        {"on a second screen left of the first", rectAt(-1600, 0, 1600, 900), rackAt(-1200, 50),
         true},
        // Beside the slots there is room for four of the five (the columns left and right of
        // them are 319 and 519 pixels wide and 768 high), not for the fifth.
        {"on 1366x768, a laptop", rectAt(0, 0, 1366, 768), rackAt(310, 96), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ScreenRect> places =
            placeWindows(c.screen, c.rack.window, c.rack.slots, kFiveWindows);
        ASSERT_EQ(places.size(), kFiveWindows.size());
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].width(), kFiveWindows[i].width);
            EXPECT_EQ(places[i].height(), kFiveWindows[i].height);
            EXPECT_TRUE(inside(c.screen, places[i])) << i << " " << text(places[i]);
            EXPECT_EQ(overlapArea(places[i], c.rack.slots), 0) << i << " " << text(places[i]);
            for (std::size_t j = i + 1; j < places.size() && c.roomForAll; ++j)
                EXPECT_EQ(overlapArea(places[i], places[j]), 0)
                    << i << " " << text(places[i]) << " and " << j << " " << text(places[j]);
        }
        // Four of them fit there: those cover nothing.
        const std::vector<PlacedWindow> four(kFiveWindows.begin(), kFiveWindows.begin() + 4);
        const std::vector<ScreenRect> fourPlaces =
            placeWindows(c.screen, c.rack.window, c.rack.slots, four);
        for (std::size_t i = 0; i < fourPlaces.size(); ++i)
            for (std::size_t j = i + 1; j < fourPlaces.size(); ++j)
                EXPECT_EQ(overlapArea(fourPlaces[i], fourPlaces[j]), 0) << i << " and " << j;
    }
}

TEST(WindowPlacement, AKeptPlaceStaysAndTheOthersKeepClearOfIt) {
    const ScreenRect screen = rectAt(0, 0, 1920, 1080);
    const Rack rack = rackAt(100, 80);
    std::vector<PlacedWindow> windows = kFiveWindows;
    // The user left "Rack load" where "Scenes" would open.
    windows[2].kept = true;
    windows[2].keptLeft = rack.window.right;
    windows[2].keptTop = rack.window.top;
    const std::vector<ScreenRect> places = placeWindows(screen, rack.window, rack.slots, windows);
    EXPECT_EQ(places[2], rectAt(rack.window.right, rack.window.top, 306, 270));
    for (std::size_t i = 0; i < places.size(); ++i)
        for (std::size_t j = i + 1; j < places.size(); ++j)
            EXPECT_EQ(overlapArea(places[i], places[j]), 0) << i << " and " << j;

    // A kept place off the screen (a screen since removed) comes back onto it, whole.
    windows[2].keptLeft = 5000;
    windows[2].keptTop = -300;
    EXPECT_EQ(placeWindows(screen, rack.window, rack.slots, windows)[2],
              rectAt(1920 - 306, 0, 306, 270));
}

TEST(WindowPlacement, WithoutAClearPlaceTheLeastCoveredOneIsTaken) {
    // A screen the rack fills: a window still opens on it, over the rack's part without slots
    // rather than over the slots.
    const ScreenRect screen = rectAt(0, 0, 800, 600);
    const Rack rack = rackAt(0, 0);
    const ScreenRect place = placeBeside(screen, rack.window, {rack.slots}, 200, 150);
    EXPECT_TRUE(inside(screen, place)) << text(place);
    EXPECT_EQ(overlapArea(place, rack.slots), 0) << text(place);

    // Larger than the screen: at its top left.
    EXPECT_EQ(placeBeside(screen, rack.window, {rack.slots}, 900, 700), rectAt(0, 0, 900, 700));

    // Every place covers something: the one covering least.
    const ScreenRect small = rectAt(0, 0, 300, 300);
    const ScreenRect everywhere = rectAt(0, 0, 300, 290);
    const ScreenRect least = placeBeside(small, rectAt(0, 0, 10, 10), {everywhere}, 100, 100);
    EXPECT_EQ(overlapArea(least, everywhere), 100 * 90) << text(least);
}
