// Saving that fails is reported and never costs the user the file that was there before.
#include "platform/ReplaceFile.h"
#include "presets/PresetFileByPath.h"
#include "presets/PresetTestSupport.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Makes preset and bank saves fail in different ways and checks what the user is shown and what is
// left on disk. SetUp puts known bytes at the target, a test loads the recording plug-in and
// saves, and the two expect helpers then look at the recorded boxes and the file. Boxes pile up
// within a test, so one that saves several times clears them before each save.
constexpr const char* kNotWritten = "The effect file could not be written.";

class PresetSave : public RecorderSlotTest {
  protected:
    VstPlug plug{testServices.set};
    std::string target;
    Bytes earlier;
    void SetUp() override {
        target = folder.file("kept.fxb");
        earlier = Bytes(300, 0x5A);
        writeWholeFile(target, earlier);
    }
    void expectFailureReported() {
        const auto shown = boxes();
        // One box exactly: a failure reported twice fails here too, and an empty list stops before
        // shown[0] is read.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], (RecordedBox{kNotWritten, "Tarnwick Error", 0}));
    }
    void expectEarlierFileIntact() {
        EXPECT_EQ(readWholeFile(target), earlier);
        // The new contents are written to a file with this suffix first, and a failed save must
        // not leave it behind.
        EXPECT_FALSE(std::filesystem::exists(target + ".zarn-saving"));
    }
};

TEST_F(PresetSave, PathInAMissingFolderIsReported) {
    openFixture("recorder");
    loadInto(plug);
    const std::string path = folder.file("missing") + "/sub/x.fxp";
    EXPECT_FALSE(savePresetFile(plug, path.c_str(), false));
    expectFailureReported();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PresetSave, FileThatCannotBeCreatedBesideTheTargetLeavesTheTarget) {
    openFixture("recorder");
    loadInto(plug);
    // Something that is not a file stands where the new file would be written.
    std::filesystem::create_directory(target + ".zarn-saving");
    EXPECT_FALSE(savePresetFile(plug, target.c_str(), true));
    expectFailureReported();
    // Compares the contents alone, because expectEarlierFileIntact would trip over the folder this
    // test put at the .zarn-saving path.
    EXPECT_EQ(readWholeFile(target), earlier);
}

TEST_F(PresetSave, TargetThatCannotBeReplacedKeepsItsContents) {
    openFixture("recorder");
    loadInto(plug);
    // A folder in place of the target: the completed file cannot be moved over it.
    const std::string folderTarget = folder.file("folder.fxp");
    std::filesystem::create_directory(folderTarget);
    savePresetFile(plug, folderTarget.c_str(), false);
    expectFailureReported();
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
    EXPECT_FALSE(std::filesystem::exists(folderTarget + ".zarn-saving"));
}

TEST_F(PresetSave, ReadOnlyTargetIsRefusedAndKeepsItsContents) {
    openFixture("recorder");
    loadInto(plug);
    namespace fs = std::filesystem;
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (bool bank : {false, true}) {
        SCOPED_TRACE(bank ? "bank" : "preset");
        testServices.boxes.clear();
        savePresetFile(plug, target.c_str(), bank);
        expectFailureReported();
        expectEarlierFileIntact();
    }
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(PresetSave, PluginThatHandsOverNoUsableChunkFailsTheSave) {
    openFixture("recorder_chunks");
    loadInto(plug);
    control->chunkSize = -5;
    // True comes back although nothing was saved: the result alone does not tell success, and the
    // box carries the failure.
    EXPECT_TRUE(savePresetFile(plug, target.c_str(), true));
    expectFailureReported();
    expectEarlierFileIntact();
}

TEST_F(PresetSave, WriteErrorOnAnOpenFileIsReported) {
    openFixture("recorder");
    loadInto(plug);
    // Writes to a stream opened for reading fail, which gives a write error without needing a full
    // disk.
    std::FILE* readOnly = openFile(target.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    plug.savePreset(readOnly);
    std::fclose(readOnly);
    expectFailureReported();
    EXPECT_EQ(readWholeFile(target), earlier);
}

// The values a plug-in declares decide a file's size before anything is asked of it: one that
// no plug-in can hold is refused up front (no file made, the plug-in not asked one value), what
// a real one may have is written whole.
TEST_F(PresetSave, MoreValuesThanAnyPluginHoldsAreRefusedBeforeAnythingIsWritten) {
    // One program's record takes 56 + 4 * parameters bytes. With 0x7FFFFFFF parameters that is
    // 8589934644, more than 32 bits can count, even for a preset. With 100000 it is 400056, fine
    // for a preset or 16 programs, while 65536 programs would need over 26 GB.
    const struct {
        const char* name;
        std::int32_t params;
        std::int32_t programs;
        bool bank;
        bool written;
    } cases[] = {
        {"0x7FFFFFFF parameters, preset", 0x7FFFFFFF, 2, false, false},
        {"0x7FFFFFFF parameters, bank", 0x7FFFFFFF, 2, true, false},
        {"100000 parameters, 65536 programs, bank", 100000, 65536, true, false},
        {"100000 parameters, 65536 programs, preset", 100000, 65536, false, true},
        {"100000 parameters, 16 programs, bank", 100000, 16, true, true},
    };
    constexpr const char* kTooMany = "The effect file could not be written: the plug-in declares "
                                     "more parameters than an effect file can hold.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VstPlug slot{testServices.set};
        openFixture("recorder");
        // The counts go in after openFixture, which resets the fixture and fetches its control
        // block, and before loadInto, so that the plug-in is loaded with them.
        control->numParams = c.params;
        control->numPrograms = c.programs;
        loadInto(slot);
        testServices.boxes.clear();
        writeWholeFile(target, earlier);
        EXPECT_EQ(savePresetFile(slot, target.c_str(), c.bank), c.written);
        if (c.written) {
            EXPECT_TRUE(boxes().empty());
            // A bank has 156 bytes besides its records: 16 programs of 100000 parameters make 156
            // + 16 * 400056 = 6401052.
            const std::int64_t record = 56 + 4 * std::int64_t{c.params};
            EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(target)),
                      c.bank ? 156 + c.programs * record : record);
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0], (RecordedBox{kTooMany, "Tarnwick Error", 0}));
            expectEarlierFileIntact();
            for (const RecorderCall& call : calls()) {
                EXPECT_NE(call.kind, kRecordGetParameter);
            }
        }
        // The slot lets go of the library before the test drops its own handle. The null then
        // keeps TearDown from releasing that handle a second time.
        slot.unloadPlugin();
        testServices.set.libraries().release(library);
        library = nullptr;
    }
}

TEST_F(PresetSave, FileThatCannotBeOpenedForLoadingReadsNothing) {
    openFixture("recorder");
    loadInto(plug);
    EXPECT_FALSE(loadPresetFile(plug, folder.file("absent.fxp").c_str(), false));
    EXPECT_FALSE(loadPresetFile(plug, folder.file("absent.fxb").c_str(), true));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(control->callCount, 0);
}

#if !defined(_WIN32)
// A full disk, played by a file size limit: the write stops part-way.
TEST_F(PresetSave, DiskFullPartWayKeepsTheEarlierFile) {
    openFixture("recorder");
    loadInto(plug);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
    // error that the save can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 100 bytes is less than the 156 a bank needs besides its records, so the limit is hit. Only
    // the soft limit is lowered, which allows raising it again.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool opened = savePresetFile(plug, target.c_str(), true);
    // The limit and the signal handling belong to the whole process, so both are put back before
    // the checks run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(opened);
    expectFailureReported();
    expectEarlierFileIntact();
}
#endif

} // namespace
