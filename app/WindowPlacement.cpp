// The placement of the rack's own windows over plain rectangles: candidate corners along the
// edges of the rack, the screen and the places to keep clear, scored by what they cover.
#include "app/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace {

std::int64_t span(int a0, int a1, int b0, int b1) {
    return std::max(0, std::min(a1, b1) - std::max(a0, b0));
}

// Pixels between two rectangles along x plus along y; 0 when they touch or meet.
int gap(const ScreenRect& a, const ScreenRect& b) {
    const int dx = std::max({0, a.left - b.right, b.left - a.right});
    const int dy = std::max({0, a.top - b.bottom, b.top - a.bottom});
    return dx + dy;
}

int clampInto(int at, int size, int low, int high) {
    if (size >= high - low)
        return low;
    return std::min(std::max(at, low), high - size);
}

// Which side of the rack a place is on, in the order they are preferred: right, left, below,
// above, none wholly.
int side(const ScreenRect& place, const ScreenRect& rack) {
    if (place.left >= rack.right)
        return 0;
    if (place.right <= rack.left)
        return 1;
    if (place.top >= rack.bottom)
        return 2;
    if (place.bottom <= rack.top)
        return 3;
    return 4;
}

ScreenRect at(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// A rectangle moved onto the screen, as far as it fits.
ScreenRect ontoScreen(const ScreenRect& screen, const ScreenRect& r) {
    return at(clampInto(r.left, r.width(), screen.left, screen.right),
              clampInto(r.top, r.height(), screen.top, screen.bottom), r.width(), r.height());
}

} // namespace

std::int64_t overlapArea(const ScreenRect& a, const ScreenRect& b) {
    return span(a.left, a.right, b.left, b.right) * span(a.top, a.bottom, b.top, b.bottom);
}

ScreenRect placeBeside(const ScreenRect& screen, const ScreenRect& rack,
                       const std::vector<ScreenRect>& keepClear, int width, int height) {
    // Corners that put an edge of the window against an edge of the rack, of a place to keep
    // clear or of the screen; the rack's right and top come first, so they win a tie.
    std::vector<int> lefts = {rack.right, rack.left - width, rack.left, rack.right - width};
    std::vector<int> tops = {rack.top, rack.bottom, rack.top - height, rack.bottom - height};
    for (const ScreenRect& k : keepClear) {
        lefts.insert(lefts.end(), {k.right, k.left - width, k.left});
        tops.insert(tops.end(), {k.bottom, k.top - height, k.top, k.bottom - height});
    }
    lefts.insert(lefts.end(), {screen.left, screen.right - width});
    tops.insert(tops.end(), {screen.top, screen.bottom - height});

    using Score = std::tuple<std::int64_t, std::int64_t, int, int, int>;
    ScreenRect best = ontoScreen(screen, at(rack.right, rack.top, width, height));
    Score bestScore{-1, 0, 0, 0, 0};
    for (int left : lefts)
        for (int top : tops) {
            const ScreenRect place = ontoScreen(screen, at(left, top, width, height));
            std::int64_t covered = 0;
            for (const ScreenRect& k : keepClear)
                covered += overlapArea(place, k);
            const Score score{covered, overlapArea(place, rack), gap(place, rack),
                              side(place, rack), std::abs(place.top - rack.top)};
            if (std::get<0>(bestScore) < 0 || score < bestScore) {
                best = place;
                bestScore = score;
            }
        }
    return best;
}

std::vector<ScreenRect> placeWindows(const ScreenRect& screen, const ScreenRect& rack,
                                     const ScreenRect& slots,
                                     const std::vector<PlacedWindow>& windows) {
    std::vector<ScreenRect> kept(windows.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].kept)
            kept[i] = ontoScreen(screen, at(windows[i].keptLeft, windows[i].keptTop,
                                            windows[i].width, windows[i].height));
        else
            order.push_back(i);
    }
    // Each window in turn takes the best place left; where the fixed order leaves one without a
    // clear place, another order may not, so every order is tried (at most 24 for four windows)
    // and the one covering least wins, the fixed order on a tie.
    using Score = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    std::vector<ScreenRect> best;
    Score bestScore{-1, 0, 0};
    do {
        std::vector<ScreenRect> places = kept;
        std::vector<ScreenRect> taken = {slots};
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i].kept)
                taken.push_back(kept[i]);
        for (std::size_t i : order) {
            places[i] = placeBeside(screen, rack, taken, windows[i].width, windows[i].height);
            taken.push_back(places[i]);
        }
        Score score{0, 0, 0};
        for (std::size_t i = 0; i < places.size(); ++i) {
            std::get<0>(score) += overlapArea(places[i], slots);
            for (std::size_t j = i + 1; j < places.size(); ++j)
                std::get<0>(score) += overlapArea(places[i], places[j]);
            std::get<1>(score) += overlapArea(places[i], rack);
            std::get<2>(score) += gap(places[i], rack);
        }
        if (std::get<0>(bestScore) < 0 || score < bestScore) {
            best = places;
            bestScore = score;
        }
        if (std::get<0>(score) == 0 && best == places)
            break; // the first order that covers nothing is kept
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}
