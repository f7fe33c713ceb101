// The plug-in folder scan over real temporary folder trees with the POSIX listing: ids,
// counts, pruning, names, order, the stored folder and the folder browser.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "catalogue/FolderScan.h"
#include "catalogue/ScanFixture.h"
#include "platform/Services.h"
#include "platform/posix/PosixFolderListing.h"

namespace {

// Gives each test its own temporary root, a catalogue and a service set that joins the real POSIX
// listing to the settings and chooser doubles. A test lays out its tree with the helpers, runs
// scanPluginFolder and reads the catalogue back. The tests change settings and chooser after SetUp
// and expect the scan to see it, so set has to refer to these very objects.
class FolderScan : public ::testing::Test {
  protected:
    std::string root;
    MemorySettings settings;
    ScriptedChooser chooser;
    PlugCatalogue catalogue;
    Services set = nullServices();

    void SetUp() override {
        // mkdtemp writes over the six X characters in place, so the name has to be a writable
        // array, and root is taken from it only afterwards.
        char name[] = "/tmp/zarn-catalogue-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        set.use(posixFolderListing());
        set.use(settings);
        set.use(chooser);
        // With a folder stored, the scan does not turn to chooser. The test of the browser resets
        // this value for each of its cases.
        settings.pluginFolder = root;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed clean-up from throwing. remove_all deletes a
        // symbolic link itself and does not follow it, so links back to the root do not lead it in
        // circles.
        std::filesystem::remove_all(root, ignored);
    }

    void folder(const std::string& relative) {
        // mkdir creates only the last part of the path, so a parent has to be made first: "Beta"
        // before "Beta/inner". A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(mkdir((root + "/" + relative).c_str(), 0755), 0) << relative;
    }
    void file(const std::string& relative) {
        // The file stays empty. The tests still expect an entry for it, so the name alone makes a
        // plug-in for the scan.
        const int fd = open((root + "/" + relative).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << relative;
        close(fd);
    }
    // The catalogue's path of a file below the root, as the scan spells it.
    std::string path(const std::string& relative) const {
        // Only the relative part changes its separators, the root keeps its slashes: "Beta/b.dll"
        // becomes the root followed by "\Beta\b.dll".
        std::string p = relative;
        std::replace(p.begin(), p.end(), '/', '\\');
        return root + "\\" + p;
    }
    // Whether the file system lists a before b in the folder (readdir order).
    bool listedBefore(const std::string& relativeFolder, const std::string& a,
                      const std::string& b) const {
        // Both names have to be in the folder. A missing one gives the end iterator and fails the
        // EXPECT below; ASSERT is not possible in a function that returns a value.
        const std::vector<std::string> names = readdirOrder(relativeFolder);
        const auto ia = std::find(names.begin(), names.end(), a);
        const auto ib = std::find(names.begin(), names.end(), b);
        EXPECT_TRUE(ia != names.end() && ib != names.end());
        return ia < ib;
    }
    // Gives the names unsorted, with "." and ".." among them. A folder that cannot be opened gives
    // an empty list, because the loop condition is then null at once. The order matches the scan's
    // only while the folder stays unchanged between the two.
    std::vector<std::string> readdirOrder(const std::string& relativeFolder) const {
        std::vector<std::string> names;
        DIR* dir = opendir((root + "/" + relativeFolder).c_str());
        while (const dirent* e = dir ? readdir(dir) : nullptr)
            names.emplace_back(e->d_name);
        if (dir)
            closedir(dir);
        return names;
    }
};

} // namespace

// root: Beta/{inner/{empty/, Z.dll}, b.dll, A.dll}, alpha/m.dll, top.dll, readme.txt.
// Ids go depth first, sub-folders before files; only the order of Beta against alpha and of
// b.dll against A.dll is the file system's, so the table has those two choices.
TEST_F(FolderScan, ThreeLevelTreeGetsDepthFirstIdsAndMenuOrder) {
    folder("Beta");
    folder("Beta/inner");
    folder("Beta/inner/empty");
    file("Beta/inner/Z.dll");
    file("Beta/b.dll");
    file("Beta/A.dll");
    folder("alpha");
    file("alpha/m.dll");
    file("top.dll");
    file("readme.txt");

    scanPluginFolder(catalogue, set);

    // The ids follow from the listing order. With Beta first: Beta 2, inner 3, empty 4, Z 5, b and
    // A share 6 and 7, alpha 8, m 9. With alpha first: alpha 2, m 3, Beta 4, inner 5, empty 6, Z
    // 7, b and A share 8 and 9.
    const bool betaFirst = listedBefore("", "Beta", "alpha");
    const bool bFirst = listedBefore("Beta", "b.dll", "A.dll");
    // Beta's block: Beta, inner, empty, Z, then b and A; alpha's block: alpha, m.
    const int beta = betaFirst ? 2 : 4;
    const int alpha = betaFirst ? 8 : 2;
    const int inner = beta + 1;
    const int z = beta + 3; // beta + 2 went to the pruned "empty"
    const int b = bFirst ? beta + 4 : beta + 5;
    const int a = bFirst ? beta + 5 : beta + 4;
    const int m = alpha + 1;
    // The same in both cases: Beta's six ids and alpha's two fill 2 to 9, and the root's own files
    // are numbered after its sub-folders.
    const int top = 10;

    // The root hangs under parent 0, which no entry has as its id. Its file count is 1 because
    // readme.txt is not counted.
    const Row rRoot{1, 1, 0, "(root)", root, 1, 2};
    const Row rAlpha{1, alpha, 1, "alpha", path("alpha"), 1, 0};
    const Row rBeta{1, beta, 1, "Beta", path("Beta"), 2, 1};
    const Row rTop{0, top, 1, "top", path("top.dll"), 0, 0};
    // The folder count of 1 is the pruned "empty": removing an entry does not lower its parent's
    // count.
    const Row rInner{1, inner, beta, "inner", path("Beta/inner"), 1, 1};
    const Row rA{0, a, beta, "A", path("Beta/A.dll"), 0, 0};
    const Row rB{0, b, beta, "b", path("Beta/b.dll"), 0, 0};
    const Row rZ{0, z, inner, "Z", path("Beta/inner/Z.dll"), 0, 0};
    const Row rM{0, m, alpha, "m", path("alpha/m.dll"), 0, 0};

    // Grouped by parent id ascending, so the block numbered first comes first.
    const std::vector<Row> expected =
        betaFirst ? std::vector<Row>{rRoot, rAlpha, rBeta, rTop, rInner, rA, rB, rZ, rM}
                  : std::vector<Row>{rRoot, rAlpha, rBeta, rTop, rM, rInner, rA, rB, rZ};
    EXPECT_EQ(catalogueRows(catalogue), expected);
    // This equals the id of top, so after a scan the field holds the last id given out, not the
    // next free one.
    EXPECT_EQ(catalogue.nextEntryId, 10);
}

// A folder goes when the walk counted neither files nor folders in it. Nothing, Empty and OnlyText
// go for that reason, while Hollow counted e1 and e2 and stays although both of them are pruned.
TEST_F(FolderScan, PrunesEmptyFoldersButKeepsAFolderOfEmptyFolders) {
    folder("Plugs");
    file("Plugs/a.dll");
    folder("Plugs/Nothing");
    folder("Hollow");
    folder("Hollow/e1");
    folder("Hollow/e2");
    folder("Empty");
    folder("OnlyText");
    file("OnlyText/notes.txt");

    scanPluginFolder(catalogue, set);

    EXPECT_EQ(catalogueNames(catalogue),
              (std::vector<std::string>{"(root)", "Hollow", "Plugs", "a"}));
    const CatalogueEntry* hollow = findEntry(catalogue, "Hollow", 1);
    ASSERT_NE(hollow, nullptr);
    EXPECT_EQ(hollow->folderCount, 2); // taken during the scan, before its folders went
    EXPECT_EQ(hollow->fileCount, 0);
    // Plugs, Hollow, Empty and OnlyText were all counted, though only the first two are still in
    // the catalogue.
    EXPECT_EQ(findEntry(catalogue, "(root)", 1)->folderCount, 4);
}

TEST_F(FolderScan, AnEmptyTreeOrAMissingFolderGivesAnEmptyCatalogue) {
    file("notes.txt");
    scanPluginFolder(catalogue, set);
    EXPECT_TRUE(catalogue.entries.empty()) << "the root itself is pruned";

    // A stored path that no longer exists still counts as stored: the result is an empty
    // catalogue, with no question to the user and no write to the settings.
    settings.pluginFolder = root + "/gone";
    scanPluginFolder(catalogue, set);
    EXPECT_TRUE(catalogue.entries.empty());
    EXPECT_EQ(chooser.calls, 0) << "a stored folder is never asked for again";
    EXPECT_TRUE(settings.pluginFolderWrites.empty());
}

// Files are picked by name alone, so a directory called x.dll is found both as a folder and as a
// file. The folder entry keeps the full name and the file entry loses the extension, while both
// have the same path.
TEST_F(FolderScan, ADirectoryNamedLikeAPlugInIsEnteredTwice) {
    folder("x.dll");
    file("x.dll/inner.dll");
    folder("y.dll"); // empty: the folder goes, the file entry stays

    scanPluginFolder(catalogue, set);

    const CatalogueEntry* asFolder = findEntry(catalogue, "x.dll", 1);
    const CatalogueEntry* asFile = findEntry(catalogue, "x", 0);
    ASSERT_NE(asFolder, nullptr);
    ASSERT_NE(asFile, nullptr);
    EXPECT_EQ(asFolder->fileCount, 1);
    EXPECT_EQ(std::string(asFile->path), path("x.dll"));
    ASSERT_NE(findEntry(catalogue, "inner", 0), nullptr);
    EXPECT_EQ(findEntry(catalogue, "inner", 0)->parentId, asFolder->id);
    EXPECT_EQ(findEntry(catalogue, "y.dll", 1), nullptr);
    ASSERT_NE(findEntry(catalogue, "y", 0), nullptr);
    EXPECT_EQ(std::string(findEntry(catalogue, "y", 0)->path), path("y.dll"));
    // y.dll counts once as a file and once as a folder, and the folder count keeps it after the
    // pruning.
    EXPECT_EQ(findEntry(catalogue, "(root)", 1)->fileCount, 2);
    EXPECT_EQ(findEntry(catalogue, "(root)", 1)->folderCount, 2);
}

// Two links back to the root and one from a subfolder: without knowing a folder by what it
// is, the walk would enter the root again through every one of them, endlessly.
TEST_F(FolderScan, FoldersReachedAgainThroughLinksAreSkipped) {
    file("a.dll");
    folder("inner");
    file("inner/b.dll");
    for (const char* link : {"loop1", "loop2", "inner/back"})
        ASSERT_EQ(symlink(root.c_str(), (root + "/" + link).c_str()), 0) << link;

    scanPluginFolder(catalogue, set);

    std::vector<std::string> names = catalogueNames(catalogue);
    // Sorted by bytes, because only the set of names matters here: no link may appear, and each
    // real entry has to appear exactly once.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"(root)", "a", "b", "inner"}));
    EXPECT_EQ(findEntry(catalogue, "b", 0)->parentId, findEntry(catalogue, "inner", 1)->id);
}

// The extension matches in any case and only the last one is cut, so "Foo.Bar.dll" becomes
// "Foo.Bar" and ".dll" an empty name. The expected order is the folded one: empty, foo.bar, mixed,
// upper.
TEST_F(FolderScan, FileNamesLoseTheirLastExtensionAndOnlyDllFilesCount) {
    for (const char* name : {"Foo.Bar.dll", ".dll", "Upper.DLL", "mixed.Dll", "plain.dllx",
                             "notes.txt", "dll", "x.dl", "lib.so"})
        file(name);

    scanPluginFolder(catalogue, set);

    EXPECT_EQ(catalogueNames(catalogue),
              (std::vector<std::string>{"(root)", "", "Foo.Bar", "mixed", "Upper"}));
    EXPECT_EQ(std::string(findEntry(catalogue, "Foo.Bar", 0)->path), path("Foo.Bar.dll"));
    EXPECT_EQ(std::string(findEntry(catalogue, "", 0)->path), path(".dll"));
    EXPECT_EQ(std::string(findEntry(catalogue, "Upper", 0)->path), path("Upper.DLL"));
}

// These names are equal for the catalogue's order, so only a stable sort keeps them as listed. The
// test needs a file system that tells case apart; elsewhere the four gain files would be one.
TEST_F(FolderScan, NamesDifferingOnlyInCaseKeepTheListingOrder) {
    const std::vector<std::string> gains = {"gain.dll", "Gain.dll", "GAIN.dll", "gAiN.dll"};
    for (const std::string& g : gains)
        file(g);
    file("Alpha.dll");
    file("zeta.dll");
    for (const char* f : {"Mix", "mix", "MIX"}) {
        folder(f);
        file(std::string(f) + "/p.dll");
    }

    scanPluginFolder(catalogue, set);

    // The expected order within each equal group is the order readdir gives.
    std::vector<std::string> expected = {"(root)"};
    for (const std::string& n : readdirOrder(""))
        if (n == "Mix" || n == "mix" || n == "MIX")
            expected.push_back(n);
    expected.push_back("Alpha");
    for (const std::string& n : readdirOrder(""))
        if (std::find(gains.begin(), gains.end(), n) != gains.end())
            expected.push_back(n.substr(0, 4));
    expected.push_back("zeta");
    // The p files come last because their parents are the Mix folders, with ids above 1, while the
    // other entries below the root have parent 1.
    expected.insert(expected.end(), {"p", "p", "p"});
    EXPECT_EQ(catalogueNames(catalogue), expected);
}

TEST_F(FolderScan, PathsThatDoNotFitAreSkippedNotCut) {
    // The path field holds 254 characters.
    const int room = 254 - static_cast<int>(root.size()) - 1; // after root + "\"
    // Protects the subtractions below: a room smaller than 6 would go negative and turn into a
    // huge size_t.
    ASSERT_GT(room, 60);
    // The root has 26 characters, so room is 227. 223 times 'f' plus ".dll" fills it, and 26 + 1 +
    // 227 gives exactly 254. The next name is one character longer, comes to 255 and has to be
    // skipped.
    const std::string fits = std::string(static_cast<size_t>(room - 4), 'f') + ".dll";
    const std::string tooLong = std::string(static_cast<size_t>(room - 3), 'g') + ".dll";
    file(fits);
    file(tooLong);
    // A folder whose own path fits only without its content's names, and one that does not
    // fit at all: the second is not counted, so its parent "Deep" holds nothing and goes.
    const std::string shortEnough(static_cast<size_t>(room - 6), 'd'); // + "\a.dll": 254
    folder(shortEnough);
    file(shortEnough + "/a.dll");
    folder("Deep");
    const std::string wide(static_cast<size_t>(room - 4), 'w'); // "Deep\" + wide: 255
    folder("Deep/" + wide);
    file("Deep/" + wide + "/b.dll");

    scanPluginFolder(catalogue, set);

    ASSERT_NE(findEntry(catalogue, fits.substr(0, fits.size() - 4), 0), nullptr);
    EXPECT_EQ(std::string(findEntry(catalogue, fits.substr(0, fits.size() - 4), 0)->path).size(),
              254u);
    const CatalogueEntry* a = findEntry(catalogue, "a", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->path).size(), 254u);
    EXPECT_EQ(std::string(a->path), path(shortEnough + "/a.dll"));
    EXPECT_EQ(findEntry(catalogue, "Deep", 1), nullptr);
    EXPECT_EQ(findEntry(catalogue, "b", 0), nullptr);
    EXPECT_EQ(catalogue.entries.size(), 4u); // root, the fitting folder, its a.dll, the file
    // The five ids go to the root, the long folder, its a.dll, the fitting file and Deep. Deep is
    // pruned later but has used its id, while the two paths of 255 characters never got one.
    for (const CatalogueEntry& e : catalogue.entries)
        EXPECT_LE(e.id, 5) << "a skipped entry takes no id: " << e.name;
}

// Crosses what is stored with what the user answers; an empty stored value is treated like none.
// MemorySettings records a write without changing pluginFolder, so each case sets its whole
// starting state itself.
TEST_F(FolderScan, TheBrowserIsAskedOnlyWithoutAStoredFolder) {
    folder("Sub");
    file("Sub/s.dll");
    struct Case {
        const char* what;
        bool stored;
        std::string storedFolder;
        bool chooserAnswers;
        bool expectAsked;
        bool expectStored;
        bool expectScan;
    };
    const Case cases[] = {
        {"stored folder", true, root, false, false, false, true},
        {"none stored, user chooses", false, "", true, true, true, true},
        {"none stored, user cancels", false, "", false, true, false, false},
        {"empty stored value", true, "", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps "nothing stored" apart from a stored empty string: the read then returns false
        // instead of true with an empty folder.
        settings.pluginFolder.reset();
        if (c.stored)
            settings.pluginFolder = c.storedFolder;
        settings.pluginFolderWrites.clear();
        chooser.calls = 0;
        chooser.answer.reset();
        if (c.chooserAnswers)
            chooser.answer = root;

        scanPluginFolder(catalogue, set);

        EXPECT_EQ(chooser.calls, c.expectAsked ? 1 : 0);
        EXPECT_EQ(settings.pluginFolderWrites,
                  c.expectStored ? std::vector<std::string>{root} : std::vector<std::string>{});
        // The cases share one catalogue, so the cancelled case also shows that a scan clears what
        // the case before it left behind.
        EXPECT_EQ(catalogueNames(catalogue), c.expectScan
                                                 ? (std::vector<std::string>{"(root)", "Sub", "s"})
                                                 : std::vector<std::string>{});
    }

    // Without a browser to ask, nothing is scanned either.
    settings.pluginFolder.reset();
    // chooser.answer still holds the root from the last case, so an empty catalogue shows that the
    // double is no longer asked.
    set.use(nullServices().folderChooser());
    scanPluginFolder(catalogue, set);
    EXPECT_TRUE(catalogue.entries.empty());
}

// Runs without the fixture, so it makes and removes its own tree. The paths mix the root's slashes
// with backslashes, just as the scan's do.
TEST(PosixFolderListing, ListsWithWindowsSeparatorsAndWildcards) {
    char name[] = "/tmp/zarn-listing-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = name;
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    for (const char* f : {"/sub/One.DLL", "/sub/two.dll", "/sub/three.txt"})
        close(open((root + f).c_str(), O_CREAT | O_WRONLY, 0644));

    FolderListing& listing = posixFolderListing();
    std::vector<std::string> dlls = listing.find(root + "\\sub", "*.dll");
    std::sort(dlls.begin(), dlls.end());
    EXPECT_EQ(dlls, (std::vector<std::string>{"One.DLL", "two.dll"}));
    std::vector<std::string> all = listing.find(root + "\\sub", "*");
    std::sort(all.begin(), all.end());
    // "*" also returns "." and "..", so a caller that walks into folders has to leave these two
    // out itself.
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "One.DLL", "three.txt", "two.dll"}));
    // A missing folder looks the same as one without matches; attributes() is what tells them
    // apart.
    EXPECT_TRUE(listing.find(root + "\\missing", "*").empty());

    EXPECT_EQ(listing.attributes(root + "\\sub") & kAttributeDirectory, kAttributeDirectory);
    EXPECT_NE(listing.attributes(root + "\\sub\\two.dll"), kInvalidAttributes);
    EXPECT_EQ(listing.attributes(root + "\\sub\\two.dll") & kAttributeDirectory, 0u);
    EXPECT_EQ(listing.attributes(root + "\\sub\\none.dll"), kInvalidAttributes);
    std::filesystem::remove_all(root);
}

// A pattern has to cover the whole name, in any case. "*" may stand for nothing, as in ".dll", and
// must not settle for the first fit: in "x.dll.dll" that would leave ".dll" over. "?" takes
// exactly one character, so "ab.dll" fails.
TEST(PosixFolderListing, MatchesWildcardsAsWindowsDoesForTheScan) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*", ".", true},
        {"*", "..", true},
        {"*", "anything", true},
        {"*.dll", "a.dll", true},
        {"*.dll", "A.DLL", true},
        {"*.dll", ".dll", true},
        {"*.dll", "x.dll.dll", true},
        {"*.dll", "a.dllx", false},
        {"*.dll", "dll", false},
        {"*.dll", "a.dll.txt", false},
        {"*.dll", "a.dl", false},
        {"?.dll", "ab.dll", false},
        {"?.dll", "b.dll", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}
