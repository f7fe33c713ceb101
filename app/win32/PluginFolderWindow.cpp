// The "Plug-in folders" window and the rescan behind it.
#include "app/win32/PluginFolderWindow.h"

#include <utility>

#include "audio/AudioWatchdog.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"
#include "catalogue/FolderScan.h"
#include "catalogue/win32/PluginMenu.h"
#include "platform/FolderChooser.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/win32/WidePaths.h"
#include "resources/resource.h"

// Shown when Remove is pressed with one folder left. onCommand() refuses there, so a list edited
// in this window never becomes empty.
constexpr const char* kLastFolderKept =
    "The rack keeps one plug-in folder at least: add another before removing this one.";
constexpr const char* kFolderListed = "That folder is listed already.";

HWND PluginFolderWindow::rackWindow() const {
    return static_cast<HWND>(rack_.mainWindow);
}

void PluginFolderWindow::installMenu() {
    // With FALSE, GetSystemMenu gives the rack window a menu of its own to change, so the entry
    // appears on no other window. The rack window must exist by now.
    if (HMENU menu = GetSystemMenu(rackWindow(), FALSE))
        AppendMenuA(menu, MF_STRING, IDM_PLUGIN_FOLDERS, "Plug-in folders...");
}

bool PluginFolderWindow::onSystemCommand(WPARAM command) {
    // Windows uses the low four bits of a WM_SYSCOMMAND's wParam for itself, so they are masked
    // off before comparing. IDM_PLUGIN_FOLDERS must therefore have those four bits clear, or it
    // would never match.
    if ((command & 0xFFF0) != IDM_PLUGIN_FOLDERS)
        return false;
    open();
    return true;
}

void PluginFolderWindow::open() {
    // One window at a time: a second command only brings the open one to the front and leaves its
    // list and selection as they are.
    if (window_) {
        SetForegroundWindow(window_);
        return;
    }
    const HINSTANCE module =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(rackWindow(), GWLP_HINSTANCE));
    // The dialog is modeless, so this returns at once and the program's loop serves it. `this`
    // travels as the creation parameter and windowProc stores it.
    window_ = CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_PLUGIN_FOLDERS), rackWindow(),
                                 windowProc, reinterpret_cast<LPARAM>(this));
    if (!window_)
        return;
    // Read anew at each opening, so the window starts from the stored list, not from what folders_
    // held when it was last closed. window_ is already set, as fillList() and showStatus() need
    // it.
    folders_ = readPluginFolders(services_.settings());
    fillList(0);
    showStatus(scan_.running() ? "Scanning..." : "");
    places_.place(rackWindow(), rack_.slotPanels, window_, kPluginFoldersWindow);
    ShowWindow(window_, SW_SHOW);
}

void PluginFolderWindow::close() {
    // WM_CLOSE, the shutdown and the destructor all come here, so a repeated call must do nothing.
    // A rescan goes on without the window: onTimer() still applies it and showStatus() skips the
    // text.
    if (!window_)
        return;
    // The place can only be taken from a living window, hence before DestroyWindow.
    places_.remember(window_, kPluginFoldersWindow);
    DestroyWindow(window_);
    window_ = nullptr;
}

// The window keeps its PluginFolderWindow (the creation parameter) in DWLP_USER.
INT_PTR CALLBACK PluginFolderWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        return TRUE;
    }
    // Null for messages that come before WM_INITDIALOG; those are left to the system.
    auto* self = reinterpret_cast<PluginFolderWindow*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!self)
        return FALSE;
    switch (message) {
    case WM_CLOSE:
        self->close();
        return TRUE;
    case WM_COMMAND:
        // Only the control's ID is passed on. Notifications from the list box arrive here too and
        // end in onCommand()'s default case.
        self->onCommand(LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

void PluginFolderWindow::fillList(int select) {
    HWND list = GetDlgItem(window_, IDC_FOLDER_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Entries go in by folders_' order, because selected() uses the list box index directly as an
    // index into folders_. The temporary wide string lives until SendMessageW has returned.
    for (const std::string& folder : folders_)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widePath(folder).c_str()));
    SendMessageW(list, LB_SETHORIZONTALEXTENT, 1200, 0);
    if (select >= 0 && select < static_cast<int>(folders_.size()))
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

int PluginFolderWindow::selected() const {
    const LRESULT at = SendDlgItemMessageW(window_, IDC_FOLDER_LIST, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives a negative value when nothing is selected. That and an index past
    // folders_ both become -1, which is the one value callers test for.
    return at < 0 || at >= static_cast<LRESULT>(folders_.size()) ? -1 : static_cast<int>(at);
}

void PluginFolderWindow::showStatus(const std::string& text) {
    if (window_)
        SetDlgItemTextA(window_, IDC_FOLDER_STATUS, text.c_str());
}

// Every change is stored at once and rescanned, so the menu follows the list.
void PluginFolderWindow::change(std::vector<std::string> folders, int select) {
    // The member is set first, so a list that could not be stored is still shown and scanned; it
    // lasts until the next opening reads the settings again.
    folders_ = std::move(folders);
    if (!storePluginFolders(services_.settings(), folders_))
        StatusLog(rack_, "Plug-in folders: the list could not be stored");
    fillList(select);
    rescan();
}

void PluginFolderWindow::add() {
    std::string folder;
    if (!services_.folderChooser().choosePluginFolder(folder) || folder.empty())
        return;
    if (listed(folders_, folder)) {
        services_.boxes().show(kFolderListed, "Error", kBoxOk);
        return;
    }
    std::vector<std::string> folders = folders_;
    folders.push_back(folder);
    // folders_ still holds the old list here, so its size is the index of the appended folder:
    // with three folders listed, the new one is at 3 and gets selected.
    change(std::move(folders), static_cast<int>(folders_.size()));
}

void PluginFolderWindow::onCommand(int id) {
    const int at = selected();
    // The edits are made on a copy; folders_ itself changes in change(), together with the store,
    // the list box and the rescan.
    std::vector<std::string> folders = folders_;
    switch (id) {
    case IDC_FOLDER_ADD:
        add();
        break;
    case IDC_FOLDER_REMOVE:
        if (at < 0)
            break;
        if (folders.size() == 1) {
            services_.boxes().show(kLastFolderKept, "Error", kBoxOk);
            break;
        }
        folders.erase(folders.begin() + at);
        {
            // The folder now at the removed one's place, else the one before it.
            const int next = at < static_cast<int>(folders.size()) ? at : at - 1;
            // Removing index 2 of three leaves two folders, so 1 is selected; removing index 0
            // keeps 0. At least one folder remains, so `next` cannot be -1.
            change(std::move(folders), next);
        }
        break;
    case IDC_FOLDER_UP:
        if (at > 0) {
            std::swap(folders[static_cast<std::size_t>(at)],
                      folders[static_cast<std::size_t>(at - 1)]);
            change(std::move(folders), at - 1);
        }
        break;
    case IDC_FOLDER_DOWN:
        // The first test rules out "no selection" (-1), which would pass the second one; the
        // second stops the last folder, index 2 of three.
        if (at >= 0 && at + 1 < static_cast<int>(folders.size())) {
            std::swap(folders[static_cast<std::size_t>(at)],
                      folders[static_cast<std::size_t>(at + 1)]);
            change(std::move(folders), at + 1);
        }
        break;
    case IDC_FOLDER_RESCAN:
        rescan();
        break;
    default:
        break;
    }
}

void PluginFolderWindow::rescan() {
    // A finished result still held in waiting_ counts as under way too. A flag is enough: however
    // many requests come in meanwhile, one more scan with the latest list covers them.
    if (scan_.running() || waiting_) {
        scanAgain_ = true; // the scan under way has an older list
        return;
    }
    // The window may never have been opened: the list is the stored one.
    if (!window_)
        folders_ = readPluginFolders(services_.settings());
    scanStartedMs_ = monotonicMilliseconds();
    if (!scan_.start(folders_, services_.folders()))
        return;
    StatusLog(rack_, "Rescanning the plug-in folders");
    showStatus("Scanning...");
}

void PluginFolderWindow::onTimer() {
    // take() is not asked again while a result is held back, so the held one stays until the menu
    // has closed.
    if (!waiting_)
        waiting_ = scan_.take();
    if (!waiting_ || menu_.tracking())
        return; // an open menu is not changed under the user
    // waiting_ must be empty before rescan() is called below, or rescan() would only set
    // scanAgain_ again and start nothing.
    std::unique_ptr<RescanResult> done = std::move(waiting_);
    if (scanAgain_) {
        scanAgain_ = false;
        rescan();
        return;
    }
    menu_.replaceCatalogue(done->catalogue);
    for (const std::string& problem : done->report.problems)
        StatusLog(rack_, problem.c_str());
    // The time runs from the start of the scan to this tick, so it includes any wait for the timer
    // or for an open menu.
    const std::string found = "Rescan: " + std::to_string(done->report.pluginCount) +
                              " plug-ins found in " +
                              std::to_string(monotonicMilliseconds() - scanStartedMs_) + " ms";
    StatusLog(rack_, found.c_str());
    showStatus(found);
}
