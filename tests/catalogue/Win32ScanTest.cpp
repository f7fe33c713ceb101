// The folder scan over a real temporary tree with the Win32 listing (FindFirstFileA,
// GetFileAttributesA), and the shell's folder browser itself, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "catalogue/FolderScan.h"
#include "catalogue/ScanFixture.h"
#include "catalogue/Win32TempTree.h"
#include "platform/FolderChooser.h"
#include "platform/FolderListing.h"
#include "platform/Services.h"
#include "platform/win32/Win32Services.h"
#include "support/Utf8Calls.h"

namespace {

class Win32Scan : public ::testing::Test {
  protected:
    Win32TempTree tree;
    MemorySettings settings;
    ScriptedChooser chooser;
    PlugCatalogue catalogue;
    Services set = nullServices();

    void SetUp() override {
        set.use(win32FolderListing());
        set.use(settings);
        set.use(chooser);
        settings.pluginFolder = tree.root;
    }
};

} // namespace

TEST_F(Win32Scan, WalksARealTreeIntoTheSortedCatalogue) {
    tree.folder("x.dll");
    tree.file("x.dll\\inner.dll");
    tree.folder("Deep");
    tree.folder("Deep\\Deeper");
    tree.file("Deep\\Deeper\\d.dll");
    tree.folder("Empty");
    tree.file("Foo.Bar.dll");
    tree.file(".dll");
    tree.file("Upper.DLL");
    tree.file("notes.txt");
    tree.file("plain.dllx.txt");

    scanPluginFolder(catalogue, set);

    const CatalogueEntry* root = findEntry(catalogue, "(root)", 1);
    const CatalogueEntry* deep = findEntry(catalogue, "Deep", 1);
    const CatalogueEntry* deeper = findEntry(catalogue, "Deeper", 1);
    const CatalogueEntry* d = findEntry(catalogue, "d", 0);
    const CatalogueEntry* xFolder = findEntry(catalogue, "x.dll", 1);
    const CatalogueEntry* xFile = findEntry(catalogue, "x", 0);
    const CatalogueEntry* inner = findEntry(catalogue, "inner", 0);
    ASSERT_TRUE(root && deep && deeper && d && xFolder && xFile && inner);
    EXPECT_EQ(findEntry(catalogue, "Empty", 1), nullptr);
    EXPECT_EQ(catalogue.entries.size(), 10u);

    EXPECT_EQ(root->folderCount, 3);
    EXPECT_EQ(root->fileCount, 4); // x.dll, Foo.Bar.dll, .dll, Upper.DLL
    EXPECT_EQ(std::string(d->path), tree.path("Deep\\Deeper\\d.dll"));
    EXPECT_EQ(std::string(xFile->path), tree.path("x.dll"));
    EXPECT_EQ(std::string(findEntry(catalogue, "Foo.Bar", 0)->path), tree.path("Foo.Bar.dll"));
    EXPECT_EQ(std::string(findEntry(catalogue, "", 0)->path), tree.path(".dll"));
    EXPECT_NE(findEntry(catalogue, "Upper", 0), nullptr);
    EXPECT_EQ(deeper->parentId, deep->id);
    EXPECT_EQ(d->parentId, deeper->id);
    EXPECT_EQ(inner->parentId, xFolder->id);

    // Depth first: a folder's contents are numbered right after it, and a folder's files after
    // everything below its sub-folders.
    EXPECT_EQ(deeper->id, deep->id + 1);
    EXPECT_EQ(d->id, deep->id + 2);
    EXPECT_EQ(inner->id, xFolder->id + 1);
    for (const char* file : {"x", "Foo.Bar", "", "Upper"})
        EXPECT_GT(findEntry(catalogue, file, 0)->id, catalogue.nextEntryId - 4) << file;

    // Menu order: root, then the root's folders and files alphabetically.
    std::vector<std::string> names = catalogueNames(catalogue);
    names.resize(7);
    EXPECT_EQ(names,
              (std::vector<std::string>{"(root)", "Deep", "x.dll", "", "Foo.Bar", "Upper", "x"}));
    EXPECT_TRUE(std::is_sorted(catalogue.entries.begin(), catalogue.entries.end(), entryLess));
}

// A folder is known by what it is, whatever path names it: the walk's loop check rests on it.
TEST_F(Win32Scan, AFolderHasOneIdentityWhateverPathLeadsToIt) {
    tree.folder("One");
    tree.folder("Two");
    FolderListing& listing = win32FolderListing();
    const std::string one = listing.identity(tree.path("One"));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, listing.identity(tree.path("Two\\..\\One")));
    EXPECT_EQ(one, listing.identity(tree.path("ONE")));
    EXPECT_NE(one, listing.identity(tree.path("Two")));
    EXPECT_TRUE(listing.identity(tree.path("Missing")).empty());
}

TEST_F(Win32Scan, AStoredFolderThatIsGoneGivesAnEmptyCatalogue) {
    settings.pluginFolder = tree.path("gone");
    scanPluginFolder(catalogue, set);
    EXPECT_TRUE(catalogue.entries.empty());
    EXPECT_EQ(chooser.calls, 0);
}

namespace {

struct BrowserSearch {
    DWORD thread;
    HWND dialog;
};

BOOL CALLBACK findBrowser(HWND window, LPARAM context) {
    BrowserSearch* search = reinterpret_cast<BrowserSearch*>(context);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (GetWindowThreadProcessId(window, nullptr) == search->thread &&
        std::string(className) == "#32770" && IsWindowVisible(window)) {
        search->dialog = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collectText(HWND child, LPARAM context) {
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    reinterpret_cast<std::string*>(context)->append(text).append("|");
    return TRUE;
}

// Waits for the browser of the given thread, records its texts and presses the button.
void driveBrowser(DWORD thread, int button, std::string& texts) {
    BrowserSearch search{thread, nullptr};
    for (int i = 0; i < 3000 && !search.dialog; ++i) {
        Sleep(10);
        EnumWindows(findBrowser, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.dialog) {
        std::fprintf(stderr, "no folder browser came within 30 s\n");
        return;
    }
    // The browser is visible once its dialog is set up, its start folder selected.
    EnumChildWindows(search.dialog, collectText, reinterpret_cast<LPARAM>(&texts));
    PostMessageA(search.dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

} // namespace

TEST(Win32FolderChooser, ShowsThePromptAndReturnsTheChosenFolderOrNothing) {
    const DWORD self = GetCurrentThreadId();
    // The display is opened here, before the second thread makes its first window calls, as the
    // program opens it before any other thread runs. Otherwise the first opening races between
    // the two threads: Wine opens the display once for the process (under a once-only lock) and
    // loads its driver under the loader lock, while the browser opens a display context inside
    // comctl32's DllMain, under the loader lock, so the two threads wait on each other for good.
    ReleaseDC(nullptr, GetDC(nullptr));

    std::string texts;
    std::thread cancel(driveBrowser, self, IDCANCEL, std::ref(texts));
    std::string folder = "untouched";
    EXPECT_FALSE(win32FolderChooser().choosePluginFolder(folder));
    cancel.join();
    EXPECT_NE(texts.find("Please select your VST plug-ins folder."), std::string::npos) << texts;

    // OK on the folder the browser starts on gives that folder's file-system path.
    std::string ignored;
    std::thread choose(driveBrowser, self, IDOK, std::ref(ignored));
    folder.clear();
    EXPECT_TRUE(win32FolderChooser().choosePluginFolder(folder));
    choose.join();
    ASSERT_FALSE(folder.empty());
    const DWORD attributes = fileAttributesUtf8(folder.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << folder;
}
