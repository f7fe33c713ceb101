// Where the rack's own windows open on the screen: "Scenes", "MIDI Controls", "Rack load",
// "Plug-in folders" and "Tempo", each beside the rack window at a place of its own
// (app/WindowPlacement), or where the user last left it, kept in the settings. User-interface
// thread only.
#pragma once

#include <windows.h>

class Settings;

enum RackWindowKind {
    kScenesWindow,
    kMidiControlsWindow,
    kRackLoadWindow,
    kPluginFoldersWindow,
    kTempoWindow
};
constexpr int kRackWindowKinds = 5;

class WindowPlaces {
  public:
    explicit WindowPlaces(Settings& settings) : settings_(settings) {}

    // Moves a window just created from its template (not yet shown) to its place beside
    // `rackWindow`, whose slot panels (HWND) are `panels`.
    void place(HWND rackWindow, void* const (&panels)[16], HWND window, RackWindowKind kind);
    // As the window closes: where the user moved it is kept for the next time it opens.
    void remember(HWND window, RackWindowKind kind);

  private:
    Settings& settings_;
    POINT placed_[kRackWindowKinds] = {};
    bool isPlaced_[kRackWindowKinds] = {};
};
