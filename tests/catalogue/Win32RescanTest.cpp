// A rescan of a tree of 5,000 plug-in files under Wine, against the start-up scan of the same
// tree, also as it was with an attribute query per name: the same catalogue and the same menu,
// and the time each takes, printed (the start-up scan and menu on the caller's thread; the
// rescan's walk on its own thread, then the menu).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/CatalogueRescan.h"
#include "catalogue/FolderScan.h"
#include "catalogue/ScanFixture.h"
#include "catalogue/Win32TempTree.h"
#include "catalogue/win32/PluginMenu.h"
#include "platform/FolderListing.h"
#include "platform/Services.h"
#include "platform/win32/Win32Services.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// "median (fastest)" of the runs.
std::string figure(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[48];
    std::snprintf(text, sizeof text, "%.1f (%.1f) ms", v[v.size() / 2], v.front());
    return text;
}

// The Win32 listing with a query by path for each name, as the scan read attributes before
// they came with the listing: the start-up scan as it was.
class QueryPerName final : public FolderListing {
  public:
    std::vector<std::string> find(const std::string& folder, const char* pattern) override {
        return win32FolderListing().find(folder, pattern);
    }
    std::uint32_t attributes(const std::string& path) override {
        return win32FolderListing().attributes(path);
    }
    std::string identity(const std::string& path) override {
        return win32FolderListing().identity(path);
    }
};

int menuItems(HMENU menu) {
    int n = 0;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        ++n;
        if (HMENU sub = GetSubMenu(menu, i))
            n += menuItems(sub);
    }
    return n;
}

} // namespace

TEST(Win32Rescan, AFiveThousandPlugInTreeRescansToTheSameCatalogueAndMenu) {
    Win32TempTree tree;
    for (int f = 0; f < 50; ++f) {
        const std::string vendor = "Vendor " + std::to_string(f);
        tree.folder(vendor);
        for (int p = 0; p < 100; ++p)
            tree.file(vendor + "\\Plug " + std::to_string(p) + ".dll");
    }
    MemorySettings settings;
    settings.pluginFolder = tree.root;
    ScriptedChooser chooser;
    Services set = nullServices();
    set.use(win32FolderListing());
    set.use(settings);
    set.use(chooser);

    QueryPerName queryPerName;
    Services before = set;
    before.use(queryPerName);

    std::vector<double> startUpBefore, startUp, rescanWalk, rescanWhole;
    for (int run = 0; run < 9; ++run) {
        // Start-up as it was: a query by path for every name listed.
        PlugCatalogue asBefore;
        Win32PluginMenu menuBefore(asBefore);
        Clock::time_point began = Clock::now();
        menuBefore.build(before);
        startUpBefore.push_back(msSince(began));

        // As at start-up: the scan and the menu, on this thread.
        PlugCatalogue catalogue;
        Win32PluginMenu menu(catalogue);
        began = Clock::now();
        EXPECT_EQ(menu.build(set).pluginCount, 5000);
        startUp.push_back(msSince(began));
        ASSERT_EQ(catalogue.entries.size(), 5051u); // the root, 50 folders, 5,000 files
        const std::vector<Row> scanned = catalogueRows(catalogue);
        EXPECT_EQ(catalogueRows(asBefore), scanned); // the attributes with the names read alike
        const int items = menuItems(menu.root());
        EXPECT_EQ(items, 5050);

        // A rescan: the walk on its own thread, the menu built again from its catalogue.
        CatalogueRescan rescan;
        began = Clock::now();
        ASSERT_TRUE(rescan.start({tree.root}, set.folders()));
        std::unique_ptr<RescanResult> result;
        while (!(result = rescan.take()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rescanWalk.push_back(static_cast<double>(result->milliseconds));
        menu.replaceCatalogue(result->catalogue);
        rescanWhole.push_back(msSince(began));
        EXPECT_EQ(result->report.pluginCount, 5000);
        EXPECT_EQ(catalogueRows(catalogue), scanned);
        EXPECT_EQ(menuItems(menu.root()), items);
    }
    std::printf("5,000 plug-ins, median (fastest) of 9: start-up scan and menu as before %s, now "
                "%s; rescan walk (own thread) %s, walk and menu %s\n",
                figure(startUpBefore).c_str(), figure(startUp).c_str(), figure(rescanWalk).c_str(),
                figure(rescanWhole).c_str());
}
