// The "Plug-in folders" window from the rack window's system menu: the listed plug-in folders,
// Add (the folder browser of the first start), Remove, Move up, Move down and Rescan. Every
// change is stored and rescans; the rescan runs on a thread of its own and its catalogue
// replaces the menu's between two messages of the program's loop. User-interface thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/WindowPlaces.h"
#include "catalogue/CatalogueRescan.h"

struct RackState;
class Services;
class Win32PluginMenu;

class PluginFolderWindow {
  public:
    PluginFolderWindow(RackState& rack, const Services& services, Win32PluginMenu& menu,
                       WindowPlaces& places)
        : rack_(rack), services_(services), menu_(menu), places_(places) {}
    ~PluginFolderWindow() { close(); }
    PluginFolderWindow(const PluginFolderWindow&) = delete;
    PluginFolderWindow& operator=(const PluginFolderWindow&) = delete;

    // Adds "Plug-in folders..." to the rack window's system menu.
    void installMenu();
    // The rack window's system menu command; true when it was this one.
    bool onSystemCommand(WPARAM command);
    // Every 40 ms (the loop timer, between two messages): a finished rescan replaces the
    // catalogue and the menu, unless the menu is up; then the log says what it found.
    void onTimer();
    // Rescans the listed folders (again once the one running ends).
    void rescan();
    // Shutdown: closes the window (a rescan still running is waited for when this goes).
    void close();

  private:
    static INT_PTR CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void open();
    void onCommand(int id);
    void fillList(int select);
    int selected() const;
    void change(std::vector<std::string> folders, int select);
    void add();
    void showStatus(const std::string& text);
    HWND rackWindow() const;

    RackState& rack_;
    const Services& services_;
    Win32PluginMenu& menu_;
    WindowPlaces& places_;
    HWND window_ = nullptr;
    std::vector<std::string> folders_;
    CatalogueRescan scan_;
    bool scanAgain_ = false;                // the list changed while a rescan ran
    std::unique_ptr<RescanResult> waiting_; // a finished rescan held while the menu is up
    std::uint64_t scanStartedMs_ = 0;
};
