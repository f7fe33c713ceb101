// Several plug-in folders: their stored list, their menu names, one catalogue with a folder of
// the root per listed folder in listed order, folders that cannot be scanned, and the rescan
// on a thread of its own giving the same catalogue as a scan on the caller's thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "catalogue/CatalogueRescan.h"
#include "catalogue/FolderScan.h"
#include "catalogue/ScanFixture.h"
#include "platform/Services.h"
#include "platform/posix/PosixFolderListing.h"

namespace {

class FolderList : public ::testing::Test {
  protected:
    std::string base;
    MemorySettings settings;
    ScriptedChooser chooser;
    PlugCatalogue catalogue;
    Services set = nullServices();

    void SetUp() override {
        char name[] = "/tmp/zarn-folders-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        base = name;
        set.use(posixFolderListing());
        set.use(settings);
        set.use(chooser);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    std::string folder(const std::string& relative) {
        std::filesystem::create_directories(base + "/" + relative);
        return base + "/" + relative;
    }
    void file(const std::string& relative) {
        const int fd = open((base + "/" + relative).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << relative;
        close(fd);
    }
    // Zebra/{z1.dll, Sub/s.dll} and Alpha/{a1.dll, a2.dll}, listed Zebra first.
    std::vector<std::string> twoTrees() {
        const std::vector<std::string> folders = {folder("one/Zebra"), folder("two/Alpha")};
        folder("one/Zebra/Sub");
        file("one/Zebra/z1.dll");
        file("one/Zebra/Sub/s.dll");
        file("two/Alpha/a2.dll");
        file("two/Alpha/a1.dll");
        return folders;
    }
};

std::vector<std::string> namesUnder(const PlugCatalogue& catalogue, int parentId) {
    std::vector<std::string> names;
    for (const CatalogueEntry& e : catalogue.entries)
        if (e.parentId == parentId)
            names.emplace_back(e.name);
    return names;
}

const CatalogueEntry& entryNamed(const PlugCatalogue& catalogue, const std::string& name) {
    const CatalogueEntry* e = findEntry(catalogue, name, 1);
    if (!e)
        e = findEntry(catalogue, name, 0);
    EXPECT_NE(e, nullptr) << name;
    static CatalogueEntry none;
    return e ? *e : none;
}

} // namespace

TEST_F(FolderList, EachListedFolderIsAFolderOfTheRootInListedOrder) {
    const std::vector<std::string> folders = twoTrees();
    const ScanReport report = scanFolders(catalogue, folders, set.folders());
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.pluginCount, 4);

    // Zebra before Alpha: listed order, not the name order of folders inside one tree.
    EXPECT_EQ(namesUnder(catalogue, 1), (std::vector<std::string>{"Zebra", "Alpha"}));
    const CatalogueEntry& zebra = entryNamed(catalogue, "Zebra");
    const CatalogueEntry& alpha = entryNamed(catalogue, "Alpha");
    EXPECT_EQ(zebra.path, folders[0]);
    EXPECT_EQ(zebra.folderCount, 1);
    EXPECT_EQ(zebra.fileCount, 1);
    // Below a listed folder everything is as in a single tree: folders first, names in order.
    EXPECT_EQ(namesUnder(catalogue, zebra.id), (std::vector<std::string>{"Sub", "z1"}));
    EXPECT_EQ(namesUnder(catalogue, alpha.id), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(entryNamed(catalogue, "a1").path, folders[1] + "\\a1.dll");
    // Entries stay grouped by parent in ascending order, as the menu and the setups read them.
    int lastParent = -1;
    for (const CatalogueEntry& e : catalogue.entries) {
        EXPECT_GE(e.parentId, lastParent);
        lastParent = e.parentId;
    }

    // The other order lists the other way round.
    scanFolders(catalogue, {folders[1], folders[0]}, set.folders());
    EXPECT_EQ(namesUnder(catalogue, 1), (std::vector<std::string>{"Alpha", "Zebra"}));
}

TEST_F(FolderList, OneFolderIsTheRootAsAlways) {
    const std::vector<std::string> folders = twoTrees();
    settings.pluginFolder = folders[0];
    PlugCatalogue single;
    scanPluginFolder(single, set);
    scanFolders(catalogue, {folders[0]}, set.folders());
    EXPECT_EQ(catalogueRows(catalogue), catalogueRows(single));
    EXPECT_EQ(namesUnder(catalogue, 1), (std::vector<std::string>{"Sub", "z1"}));
}

TEST_F(FolderList, AFolderThatCannotBeScannedGetsOneLineAndTheOthersAreScanned) {
    std::vector<std::string> folders = twoTrees();
    file("plain.dll");
    const std::string missing = base + "/gone";
    const std::string notAFolder = base + "/plain.dll";
    const std::string empty = folder("empty");
    folders.insert(folders.begin() + 1, missing);
    folders.push_back(notAFolder);
    folders.push_back(empty);
    const ScanReport report = scanFolders(catalogue, folders, set.folders());
    EXPECT_EQ(report.pluginCount, 4);
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_NE(report.problems[0].find(missing), std::string::npos) << report.problems[0];
    EXPECT_NE(report.problems[1].find(notAFolder), std::string::npos) << report.problems[1];
    // An empty folder is no problem; like any folder without plug-ins it is not in the menu.
    EXPECT_EQ(namesUnder(catalogue, 1), (std::vector<std::string>{"Zebra", "Alpha"}));

    // One folder that is gone: a line too, and the empty catalogue it always gave.
    const ScanReport alone = scanFolders(catalogue, {missing}, set.folders());
    EXPECT_EQ(alone.problems,
              (std::vector<std::string>{"Plug-in folder not found or not readable: " + missing}));
    EXPECT_TRUE(catalogue.entries.empty());
    EXPECT_TRUE(scanFolders(catalogue, {folders[0]}, set.folders()).problems.empty());
}

TEST_F(FolderList, AFolderInsideOneListedBeforeIsWalkedOnce) {
    const std::vector<std::string> folders = twoTrees();
    const ScanReport report =
        scanFolders(catalogue, {folders[0], folders[0] + "/Sub", folders[1]}, set.folders());
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.pluginCount, 4);
    EXPECT_EQ(namesUnder(catalogue, 1), (std::vector<std::string>{"Zebra", "Alpha"}));
}

TEST(FolderLabels, TheLastPartNamesAFolderAndTheParentsTellTwoApart) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {{"C:\\Plugins\\Synths", "D:\\VST"}, {"Synths", "VST"}},
        {{"C:\\Old\\VSTPlugins", "C:\\New\\VSTPlugins"}, {"Old\\VSTPlugins", "New\\VSTPlugins"}},
        {{"C:\\A\\x\\VST", "D:\\B\\X\\vst", "E:\\Synths"}, {"A\\x\\VST", "B\\X\\vst", "Synths"}},
        {{"C:\\VST", "D:\\VST\\"}, {"C:\\VST", "D:\\VST"}},
        {{"C:\\", "D:\\Effects\\"}, {"C:", "Effects"}},
        {{"C:\\X", "C:\\X"}, {"C:\\X", "C:\\X"}}, // the same twice: the whole path, no endless loop
    };
    for (const Case& c : cases)
        EXPECT_EQ(folderLabels(c.folders), c.labels) << c.folders[0];
}

TEST_F(FolderList, TheListIsTheStoredFolderThenTheFurtherOnes) {
    settings.pluginFolder = "C:\\First";
    settings.morePluginFolders =
        std::vector<std::string>{"D:\\Second", "c:\\first\\", "", "E:\\Third", "d:\\second"};
    EXPECT_EQ(fixPluginFolders(set),
              (std::vector<std::string>{"C:\\First", "D:\\Second", "E:\\Third"}));
    EXPECT_EQ(chooser.calls, 0);

    // No first folder: the browser, as at first start, and the further ones are kept.
    settings.pluginFolder.reset();
    chooser.answer = "F:\\Chosen";
    EXPECT_EQ(fixPluginFolders(set),
              (std::vector<std::string>{"F:\\Chosen", "D:\\Second", "c:\\first\\", "E:\\Third"}));
    EXPECT_EQ(settings.pluginFolderWrites, (std::vector<std::string>{"F:\\Chosen"}));
    chooser.answer.reset();
    settings.pluginFolderWrites.clear();
    EXPECT_TRUE(fixPluginFolders(set).empty());

    EXPECT_TRUE(storePluginFolders(settings, {"A:\\1", "B:\\2", "C:\\3"}));
    EXPECT_EQ(settings.pluginFolderWrites, (std::vector<std::string>{"A:\\1"}));
    ASSERT_EQ(settings.morePluginFolderWrites.size(), 1u);
    EXPECT_EQ(settings.morePluginFolderWrites[0], (std::vector<std::string>{"B:\\2", "C:\\3"}));
    EXPECT_FALSE(storePluginFolders(settings, {}));
    EXPECT_EQ(settings.pluginFolderWrites.size(), 1u);
}

TEST_F(FolderList, ARescanOnItsOwnThreadHandsOverTheSameCatalogue) {
    const std::vector<std::string> folders = twoTrees();
    scanFolders(catalogue, folders, set.folders());

    CatalogueRescan rescan;
    EXPECT_EQ(rescan.take(), nullptr); // none started
    ASSERT_TRUE(rescan.start(folders, set.folders()));
    EXPECT_FALSE(rescan.start(folders, set.folders())); // one at a time
    std::unique_ptr<RescanResult> result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(result = rescan.take()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(rescan.running());
    EXPECT_EQ(catalogueRows(result->catalogue), catalogueRows(catalogue));
    EXPECT_EQ(result->report.pluginCount, 4);
    EXPECT_EQ(rescan.take(), nullptr); // taken once

    // Another can start once the first is taken; a rescan still running when its owner goes
    // is waited for.
    EXPECT_TRUE(rescan.start(folders, set.folders()));
}
