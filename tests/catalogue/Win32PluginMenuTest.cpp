// The plug-in menu under Wine: built from a real tree and read back, the choice step loading
// into the slot, and the real tracking driven by keys posted to the menu from another thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/RackState.h"
#include "catalogue/ChosenEntry.h"
#include "catalogue/FolderScan.h"
#include "catalogue/ScanFixture.h"
#include "catalogue/Win32TempTree.h"
#include "catalogue/win32/PluginMenu.h"
#include "host/PluginChooser.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "platform/Services.h"
#include "platform/win32/Win32Services.h"
#include "support/TestServices.h"

namespace {

// One menu item as the menu functions give it back.
struct MenuItem {
    // readMenu fills these fields from MENUITEMINFOA. An empty children list does not make an item
    // a plug-in: an empty folder has a submenu without children, so submenu is what tells the two
    // apart.
    std::string text;
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    ULONG_PTR data = 0;
    HMENU submenu = nullptr;
    std::vector<MenuItem> children;
};

// Reads a menu by position, going into each submenu. For an invalid handle GetMenuItemCount gives
// -1, so the loop does not run and the list is empty.
std::vector<MenuItem> readMenu(HMENU menu) {
    std::vector<MenuItem> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[300] = {};
        MENUITEMINFOA info = {};
        // The call needs cbSize and fills only what fMask asks for. It also overwrites cch with
        // the length of the text, which is why info is set up anew for each item.
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        EXPECT_TRUE(GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info));
        MenuItem item;
        item.text = text;
        item.type = info.fType;
        item.state = info.fState;
        item.id = info.wID;
        item.data = info.dwItemData;
        item.submenu = info.hSubMenu;
        EXPECT_EQ(item.submenu, GetSubMenu(menu, i));
        if (item.submenu)
            item.children = readMenu(item.submenu);
        items.push_back(item);
    }
    return items;
}

// Handles are compared as well, so a submenu swapped for another with equal items counts as a
// change. The size check comes first to keep b[i] in range.
bool sameMenu(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const MenuItem& x = a[i];
        const MenuItem& y = b[i];
        if (x.text != y.text || x.type != y.type || x.state != y.state || x.id != y.id ||
            x.data != y.data || x.submenu != y.submenu || !sameMenu(x.children, y.children))
            return false;
    }
    return true;
}

// Posts keys to the popup menu window of one thread as soon as it shows (waiting at most
// waitMs for it).
class MenuKeys {
  public:
    // The thread starts inside the initialiser list. worker_ is declared last so that the keys,
    // the wait time and shown_ exist before run() reads them.
    MenuKeys(DWORD thread, std::vector<WPARAM> keys, int waitMs = 3000)
        : thread_(thread), keys_(std::move(keys)), waitMs_(waitMs), worker_([this] { run(); }) {}
    // run() uses this object, and destroying a std::thread that is still joinable ends the
    // program, so the destructor has to wait.
    ~MenuKeys() { join(); }
    void join() {
        if (worker_.joinable())
            worker_.join();
    }
    // Final only after join(); before that, false can also mean that the menu has not been found
    // yet.
    bool menuShown() const { return shown_; }

  private:
    static BOOL CALLBACK findMenu(HWND window, LPARAM context) {
        char className[16] = {};
        GetClassNameA(window, className, sizeof className);
        // "#32768" is the system's window class for popup menus. Returning FALSE ends the
        // enumeration, and the window goes back through context, which points at the local
        // variable in run().
        if (std::string(className) == "#32768" && IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(context) = window;
            return FALSE;
        }
        return TRUE;
    }
    void run() {
        HWND menu = nullptr;
        // Looks every 10 ms, so 3000 allows 300 tries and 500 allows 50. Without a menu no key is
        // posted and shown_ stays false.
        for (int waited = 0; waited < waitMs_ && !menu; waited += 10) {
            Sleep(10);
            EnumThreadWindows(thread_, findMenu, reinterpret_cast<LPARAM>(&menu));
        }
        if (!menu)
            return;
        shown_ = true;
        // Every key goes to the window found first, those meant for a submenu too. The pause gives
        // the menu time to act on one key before the next, and posting does not make the worker
        // wait for the menu's thread.
        for (WPARAM key : keys_) {
            Sleep(50);
            PostMessageA(menu, WM_KEYDOWN, key, 0);
        }
    }

    DWORD thread_;
    std::vector<WPARAM> keys_;
    int waitMs_;
    std::atomic<bool> shown_{false};
    std::thread worker_;
};

// Builds the menu from a real folder tree and gives two slots access to it. Members are destroyed
// in reverse order, so the slots, declared last, go before the windows, the menu and the services
// they were made with.
class PluginMenuTest : public ::testing::Test {
  protected:
    TestServices testServices;
    Win32TempTree tree;
    MemorySettings settings;
    PlugCatalogue catalogue;
    Win32PluginMenu menu{catalogue};
    SlotWindows windows{nullptr, &menu};
    HWND rackWindow = nullptr;

    void SetUp() override {
        testServices.set.use(win32FaultGuard());
        testServices.set.use(win32FolderListing());
        testServices.set.use(settings);
        testServices.set.use(nullServices().folderChooser());
        settings.pluginFolder = tree.root;

        tree.folder("Synths");
        tree.folder("Synths\\Bass");
        tree.file("Synths\\Bass\\Sub.dll");
        tree.file("Synths\\Pad.dll");
        tree.file("Synths\\lead.dll");
        tree.folder("Empty");
        tree.folder("Hollow");
        tree.folder("Hollow\\Nothing");
        // Win32 menus read '&' in a text as the mark of a shortcut letter, so this name shows
        // whether the text is passed on unchanged.
        tree.file("A&B.dll");
        // Only this copy and Deep.dll are ever loaded by the tests. The other .dll files just have
        // to appear in the menu.
        tree.copy(pluginPath("probe"), "probe.dll");
        tree.copy(pluginPath("probe"), "Synths\\Bass\\Deep.dll");
        tree.file("readme.txt");

        rackWindow = CreateWindowExA(0, "STATIC", "rack", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                                     nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(rackWindow, nullptr);
        menu.setOwner(rackWindow);
        for (int i = 0; i < 2; ++i)
            slots[i].slotIndex = i;
        // This fills the catalogue, so idOf and menuOf find nothing before it.
        menu.build(testServices.set);
        ASSERT_NE(menu.root(), nullptr);
    }
    void TearDown() override {
        // Plug-ins are unloaded while the rack window, the slot windows and the services still
        // exist.
        for (VstPlug& slot : slots)
            slot.unloadPlugin();
        DestroyWindow(rackWindow);
    }

    // A name that is not found fails the test and gives -1, which matches no entry's id.
    int idOf(const char* name) const {
        const CatalogueEntry* e = findEntry(catalogue, name, 0);
        EXPECT_NE(e, nullptr) << name;
        return e ? e->id : -1;
    }
    HMENU menuOf(const char* folder) const {
        const CatalogueEntry* e = findEntry(catalogue, folder, 1);
        EXPECT_NE(e, nullptr) << folder;
        return e ? static_cast<HMENU>(e->menu) : nullptr;
    }

    VstPlug slots[2]{VstPlug{testServices.set, windows}, VstPlug{testServices.set, windows}};
};

// The id is expected twice, as the command id and as the item data.
void expectPlugInItem(const MenuItem& item, const char* text, int id) {
    SCOPED_TRACE(text);
    EXPECT_EQ(item.text, text);
    EXPECT_EQ(item.type, static_cast<UINT>(MFT_STRING));
    EXPECT_EQ(item.state, 0u);
    EXPECT_EQ(item.id, static_cast<UINT>(id));
    EXPECT_EQ(item.data, static_cast<ULONG_PTR>(id));
    EXPECT_EQ(item.submenu, nullptr);
}

void expectFolderItem(const MenuItem& item, const char* text, HMENU submenu, size_t children) {
    SCOPED_TRACE(text);
    EXPECT_EQ(item.text, text);
    // menuOf gives null for an unknown folder. Without this check, an item without a submenu would
    // then pass the comparison below.
    EXPECT_NE(item.submenu, nullptr);
    EXPECT_EQ(item.submenu, submenu);
    EXPECT_EQ(item.children.size(), children);
}

} // namespace

// Empty is gone, and Hollow stays with no items because its only folder was pruned. "lead" before
// "Pad" shows the folded order: by plain bytes 'P' (0x50) would come before 'l' (0x6C).
TEST_F(PluginMenuTest, MenuNestsFoldersFirstThenPlugInsWithTheirIds) {
    const std::vector<MenuItem> top = readMenu(menu.root());
    ASSERT_EQ(top.size(), 4u);
    expectFolderItem(top[0], "Hollow", menuOf("Hollow"), 0); // kept: it held a folder
    expectFolderItem(top[1], "Synths", menuOf("Synths"), 3);
    expectPlugInItem(top[2], "A&B", idOf("A&B")); // shown as stored
    expectPlugInItem(top[3], "probe", idOf("probe"));

    const std::vector<MenuItem>& synths = top[1].children;
    ASSERT_EQ(synths.size(), 3u);
    expectFolderItem(synths[0], "Bass", menuOf("Bass"), 2);
    expectPlugInItem(synths[1], "lead", idOf("lead"));
    expectPlugInItem(synths[2], "Pad", idOf("Pad"));
    ASSERT_EQ(synths[0].children.size(), 2u);
    expectPlugInItem(synths[0].children[0], "Deep", idOf("Deep"));
    expectPlugInItem(synths[0].children[1], "Sub", idOf("Sub"));
    // Id 1 belongs to the root, and 0 is what tracking returns when nothing is chosen, so a
    // plug-in's id starts at 2.
    for (const char* name : {"A&B", "probe", "lead", "Pad", "Deep", "Sub"})
        EXPECT_GE(idOf(name), 2);
}

TEST_F(PluginMenuTest, AnEmptyCatalogueGivesAMenuWithoutItems) {
    settings.pluginFolder = tree.path("gone");
    menu.build(testServices.set);
    // An invalid handle would give -1, so 0 shows that a real but empty menu was built.
    EXPECT_EQ(GetMenuItemCount(menu.root()), 0);
    // Started before the call below, because a menu that did show would block this thread until a
    // key closed it.
    MenuKeys escape(GetCurrentThreadId(), {VK_ESCAPE}, 500); // should a menu show after all
    EXPECT_EQ(slots[0].showPluginMenu(), 0);
    escape.join();
    EXPECT_EQ(slots[0].pluginPath[0], 0);
}

TEST_F(PluginMenuTest, ChoosingAnEntryLoadsItIntoThatSlotAndLeavesTheMenuAlone) {
    const std::vector<MenuItem> before = readMenu(menu.root());

    // Goes straight to the step after tracking, with an id in place of a user's choice, so no menu
    // has to be shown.
    EXPECT_NE(loadChosenEntry(slots[1], catalogue, idOf("probe"), testServices.boxes), 0);
    EXPECT_STREQ(slots[1].pluginPath, tree.path("probe.dll").c_str());
    EXPECT_NE(slots[1].effect.load(), nullptr);
    EXPECT_EQ(slots[0].effect.load(), nullptr);
    EXPECT_EQ(slots[0].pluginPath[0], 0);

    // Another choice in the same slot replaces its plug-in; the other slot still has none.
    EXPECT_NE(loadChosenEntry(slots[1], catalogue, idOf("Deep"), testServices.boxes), 0);
    EXPECT_STREQ(slots[1].pluginPath, tree.path("Synths\\Bass\\Deep.dll").c_str());
    EXPECT_EQ(slots[0].effect.load(), nullptr);
    EXPECT_NE(loadChosenEntry(slots[0], catalogue, idOf("probe"), testServices.boxes), 0);
    EXPECT_STREQ(slots[0].pluginPath, tree.path("probe.dll").c_str());

    EXPECT_TRUE(testServices.boxes.boxes().empty());
    EXPECT_TRUE(sameMenu(readMenu(menu.root()), before));
}

TEST_F(PluginMenuTest, AnUnknownIdShowsMenuErrorAndLeavesTheSlot) {
    ASSERT_NE(loadChosenEntry(slots[0], catalogue, idOf("probe"), testServices.boxes), 0);
    // The tree uses only 12 ids, so 9999 belongs to no entry. The caller gets the box's answer
    // back, and the slot keeps the plug-in loaded before.
    EXPECT_EQ(loadChosenEntry(slots[0], catalogue, 9999, testServices.boxes), kBoxResultOk);
    EXPECT_EQ(testServices.boxes.boxes(),
              (std::vector<RecordedBox>{{"Menu error", "hmm", kBoxOk}}));
    EXPECT_STREQ(slots[0].pluginPath, tree.path("probe.dll").c_str());
    EXPECT_NE(slots[0].effect.load(), nullptr);
}

TEST_F(PluginMenuTest, TrackingReturnsTheItemChosenWithTheKeys) {
    const DWORD self = GetCurrentThreadId();
    {
        // Down to "probe", the fourth item of the top level.
        MenuKeys keys(self, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
        // The first Down selects the first item, so four of them pass Hollow, Synths and "A&B" and
        // stop on "probe".
        EXPECT_EQ(trackPluginMenu(menu.root(), rackWindow), idOf("probe"));
        // Without the join, menuShown() could be read too early. In the blocks without it, the
        // destructor waits at the closing brace, so one set of keys is done before the next menu
        // opens.
        keys.join();
        EXPECT_TRUE(keys.menuShown());
    }
    {
        // Into "Synths", then "Bass", then its second item "Sub".
        MenuKeys keys(self, {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN});
        // Each Right opens a submenu with its first item selected: Bass in Synths, then Deep in
        // Bass. One Down moves on to Sub.
        EXPECT_EQ(trackPluginMenu(menu.root(), rackWindow), idOf("Sub"));
    }
    {
        MenuKeys keys(self, {VK_DOWN, VK_ESCAPE});
        EXPECT_EQ(trackPluginMenu(menu.root(), rackWindow), 0);
    }
}

TEST_F(PluginMenuTest, TheSlotButtonPopsTheMenuUpAndLoadsTheChoice) {
    const DWORD self = GetCurrentThreadId();
    const std::vector<MenuItem> before = readMenu(menu.root());
    {
        MenuKeys keys(self, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
        // Runs the whole path from the slot: the menu pops up, the keys pick "probe", and its id
        // leads to the load.
        EXPECT_NE(slots[1].showPluginMenu(), 0);
    }
    EXPECT_STREQ(slots[1].pluginPath, tree.path("probe.dll").c_str());
    EXPECT_NE(slots[1].effect.load(), nullptr);
    EXPECT_EQ(slots[0].effect.load(), nullptr);
    {
        // Dismissing changes nothing.
        MenuKeys keys(self, {VK_ESCAPE});
        EXPECT_EQ(slots[1].showPluginMenu(), 0);
        keys.join();
        // Shows that the 0 above came from dismissing a visible menu and not from a menu that
        // never opened.
        EXPECT_TRUE(keys.menuShown());
    }
    EXPECT_STREQ(slots[1].pluginPath, tree.path("probe.dll").c_str());
    EXPECT_NE(slots[1].effect.load(), nullptr);
    EXPECT_TRUE(sameMenu(readMenu(menu.root()), before));
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}
