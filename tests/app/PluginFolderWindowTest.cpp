// The "Plug-in folders" window inside one process, over the real registry-free settings double,
// a scripted folder browser, the real Win32 listing and the real plug-in menu: the list as
// stored, Add (a folder listed already refused), Remove (the last one kept), the order, and the
// rescan that replaces the menu once the loop timer takes it, a change during a rescan
// scanning again.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/LiveControl.h"
#include "app/win32/PluginFolderWindow.h"
#include "app/win32/RackUi.h"
#include "app/win32/RackWindow.h"
#include "audio/RackState.h"
#include "catalogue/PlugCatalogue.h"
#include "catalogue/ScanFixture.h"
#include "catalogue/win32/PluginMenu.h"
#include "platform/Services.h"
#include "platform/win32/Win32Services.h"
#include "resources/resource.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"

namespace {

class PluginFolderWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        base = std::string(temp) + "zarn-folder-window-" + std::to_string(GetCurrentProcessId());
        createDirectoryUtf8(base.c_str(), nullptr);
        for (const char* f : {"A", "B", "C"}) {
            createDirectoryUtf8((base + "\\" + f).c_str(), nullptr);
            touch(std::string(f) + "\\" + f + "1.dll");
        }
        testServices.set.use(settings);
        testServices.set.use(chooser);
        testServices.set.use(win32FolderListing());
        settings.pluginFolder = folder("A");
        settings.morePluginFolders = std::vector<std::string>{folder("B")};

        window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_RACK), nullptr,
                                    rackWindowProc, reinterpret_cast<LPARAM>(&ui));
        ASSERT_NE(window, nullptr);
        rack.mainWindow = window;
        rack.view = &ui.view;
        menu.build(testServices.set);
        ui.folders = &folders;
        folders.installMenu();
        SendMessageA(window, WM_SYSCOMMAND, IDM_PLUGIN_FOLDERS, 0);
        dialog = FindWindowA("#32770", "Plug-in folders");
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        folders.close();
        rack.view = nullptr;
        rack.mainWindow = nullptr;
        DestroyWindow(window);
        for (const char* f : {"A", "B", "C"}) {
            deleteFileUtf8((base + "\\" + f + "\\" + f + "1.dll").c_str());
            removeDirectoryUtf8((base + "\\" + f).c_str());
        }
        removeDirectoryUtf8(base.c_str());
    }

    std::string folder(const char* name) const { return base + "\\" + name; }
    void touch(const std::string& relative) {
        HANDLE h = createFileUtf8((base + "\\" + relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> lines;
        HWND list = GetDlgItem(dialog, IDC_FOLDER_LIST);
        const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[MAX_PATH] = {};
            SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.emplace_back(text);
        }
        return lines;
    }
    void press(int id, int select = -1) {
        if (select >= 0)
            SendDlgItemMessageA(dialog, IDC_FOLDER_LIST, LB_SETCURSEL, static_cast<WPARAM>(select),
                                0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    int rescans() {
        int n = 0;
        const LRESULT count = SendDlgItemMessageA(window, IDC_MESSAGES, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[256] = {};
            SendDlgItemMessageA(window, IDC_MESSAGES, LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text));
            n += std::string(text).rfind("Rescan: ", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // The loop timer's turns until a rescan has been swapped in (up to 30 s).
    void awaitRescan(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (rescans() < count && std::chrono::steady_clock::now() < deadline) {
            folders.onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(rescans(), count);
    }
    std::vector<std::string> menuTop() {
        std::vector<std::string> items;
        for (int i = 0; i < GetMenuItemCount(menu.root()); ++i) {
            char text[256] = {};
            GetMenuStringA(menu.root(), static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            items.emplace_back(text);
        }
        return items;
    }

    std::string base;
    TestServices testServices;
    MemorySettings settings;
    ScriptedChooser chooser;
    RackState rack;
    PlugCatalogue catalogue;
    Win32PluginMenu menu{catalogue};
    LiveControl live;
    RackUi ui{rack, live, testServices.set, catalogue};
    PluginFolderWindow folders{rack, testServices.set, menu, ui.places};
    HWND window = nullptr;
    HWND dialog = nullptr;
};

} // namespace

TEST_F(PluginFolderWindowTest, AddingAFolderStoresItAndTheRescanPutsItInTheMenu) {
    EXPECT_EQ(listed(), (std::vector<std::string>{folder("A"), folder("B")}));
    EXPECT_EQ(menuTop(), (std::vector<std::string>{"A", "B"}));

    // The browser's answer names a folder listed already: refused, nothing changes.
    chooser.answer = folder("a") + "\\";
    press(IDC_FOLDER_ADD);
    EXPECT_EQ(testServices.boxes.boxes(),
              (std::vector<RecordedBox>{{"That folder is listed already.", "Error", kBoxOk}}));
    EXPECT_TRUE(settings.morePluginFolderWrites.empty());
    // Cancelled: nothing either.
    chooser.answer.reset();
    press(IDC_FOLDER_ADD);
    EXPECT_EQ(listed().size(), 2u);

    chooser.answer = folder("C");
    press(IDC_FOLDER_ADD);
    EXPECT_EQ(chooser.calls, 3);
    EXPECT_EQ(listed(), (std::vector<std::string>{folder("A"), folder("B"), folder("C")}));
    EXPECT_EQ(settings.pluginFolderWrites.back(), folder("A"));
    EXPECT_EQ(settings.morePluginFolderWrites.back(),
              (std::vector<std::string>{folder("B"), folder("C")}));
    // The menu changes only when the loop timer takes the finished rescan.
    EXPECT_EQ(menuTop(), (std::vector<std::string>{"A", "B"}));
    awaitRescan(1);
    EXPECT_EQ(menuTop(), (std::vector<std::string>{"A", "B", "C"}));
    char status[128] = {};
    GetDlgItemTextA(dialog, IDC_FOLDER_STATUS, status, sizeof status);
    EXPECT_EQ(std::string(status).rfind("Rescan: 3 plug-ins found in ", 0), 0u) << status;

    // Removing the middle one selects the one that took its place.
    press(IDC_FOLDER_REMOVE, 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{folder("A"), folder("C")}));
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_FOLDER_LIST, LB_GETCURSEL, 0, 0), 1);
    awaitRescan(2);
    EXPECT_EQ(menuTop(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(PluginFolderWindowTest, RemovingAndMovingChangeTheListTheStoreAndTheMenu) {
    press(IDC_FOLDER_DOWN, 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{folder("B"), folder("A")}));
    EXPECT_EQ(settings.pluginFolderWrites.back(), folder("B"));
    // A change while the rescan runs: the older scan is dropped, the newest list is scanned.
    press(IDC_FOLDER_REMOVE, 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{folder("B")}));
    EXPECT_EQ(settings.morePluginFolderWrites.back(), std::vector<std::string>{});
    awaitRescan(1);
    // One folder: its tree is the menu's top level.
    EXPECT_EQ(menuTop(), (std::vector<std::string>{"B1"}));

    // The last folder stays.
    press(IDC_FOLDER_REMOVE, 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{folder("B")}));
    ASSERT_EQ(testServices.boxes.boxes().size(), 1u);
    EXPECT_EQ(testServices.boxes.boxes()[0].text,
              "The rack keeps one plug-in folder at least: add another before removing this one.");
    // Up on the first and down on the last do nothing.
    const std::size_t writes = settings.pluginFolderWrites.size();
    press(IDC_FOLDER_UP, 0);
    press(IDC_FOLDER_DOWN, 0);
    EXPECT_EQ(settings.pluginFolderWrites.size(), writes);
}
