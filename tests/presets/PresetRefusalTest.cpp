// Files the slot must refuse: wrong magic, another plug-in's id, and every way of being cut
// short or lying about its sizes. Each gets its message under "Tarnwick Error" and leaves
// the plug-in as it was from the refused point on.
#include "presets/PresetFileByPath.h"
#include "presets/PresetTestSupport.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/Utf8Calls.h"
#endif

namespace {

constexpr const char* kTitle = "Tarnwick Error";
// The message texts are spelled out in full here, so a change of wording in what the slot shows
// makes these tests fail.
constexpr const char* kPreset1 =
    "The effect file you tried to load is not a valid VST Preset file (#1).";
constexpr const char* kPreset2 =
    "The effect file you tried to load is not a valid VST Preset file (#2).";
constexpr const char* kOtherPlugin = "The effect file you tried to load is not for this plug-in.";
constexpr const char* kNotBank = "The effect file you tried to load is not a valid VST Bank file.";
constexpr const char* kDamaged = "The effect file you tried to load is damaged or incomplete.";
constexpr const char* kChunkPresetHere = "The effect file you tried to load is a chunk preset "
                                         "(FPCh), but this plug-in does not take chunks.";
constexpr const char* kChunkBankHere = "The effect file you tried to load is a chunk bank (FBCh), "
                                       "but this plug-in does not take chunks.";
constexpr const char* kValueBankHere =
    "The effect file you tried to load is a bank of parameter values (FxBk), but this plug-in "
    "keeps its programs as a chunk.";
constexpr const char* kBankAsPreset =
    "The effect file you tried to load is a bank, not a preset: load it with the bank button.";
constexpr const char* kPresetAsBank =
    "The effect file you tried to load is a preset file: use the preset button.";

// A record whose count and values agree: 56 bytes and 4 per value, so 72 for the four values used
// here. The magics and the id can be made wrong one at a time.
Bytes presetRecord(const char* chunkMagic, const char* fxMagic, std::int32_t id, int values) {
    ByteBuilder b;
    b.magic(chunkMagic).int32(48 + 4 * values).magic(fxMagic).int32(1).int32(id).int32(1);
    b.int32(values).name28("Refused?");
    for (int i = 0; i < values; ++i)
        b.float32(0.5f + 0.01f * float(i));
    return b.bytes;
}

Bytes chunkPreset(std::int32_t chunkSize, std::size_t bytesPresent) {
    ByteBuilder b;
    // The sum is done unsigned because the tests pass sizes up to 0x7FFFFFFF, where a signed 52 +
    // size would overflow; unsigned it wraps to 0x80000033.
    b.magic("CcnK")
        .int32(std::int32_t(52u + std::uint32_t(chunkSize)))
        .magic("FxCk")
        .int32(1)
        .int32(kRecorderId)
        .int32(1);
    b.int32(4).name28("Chunk").int32(chunkSize).zeros(bytesPresent);
    return b.bytes;
}

// A complete 156-byte header. The default magic is taken by both kinds of plug-in, which then read
// what follows as records or as a chunk according to their own kind; "FBCh" and "FxBk" are refused
// by the other kind.
Bytes bankHeader(const char* chunkMagic, std::int32_t id, std::int32_t programs,
                 const char* fxMagic = "FxCh") {
    ByteBuilder b;
    b.magic(chunkMagic).int32(0).magic(fxMagic).int32(1).int32(id).int32(1).int32(programs);
    b.zeros(128);
    return b.bytes;
}

class PresetRefusal : public RecorderSlotTest {
  protected:
    VstPlug plug{testServices.set};
    // Program 2 is selected before the log is cleared, so the tests see just the calls made by the
    // loads they run. It also lets a restored selection be told apart from a bank that left
    // program 0 or 1 selected.
    void load(const char* fixture = "recorder") {
        openFixture(fixture);
        loadInto(plug);
        plug.setProgram(2);
        resetLog();
    }
    // Exactly one box must have been shown since the last check. Clearing it afterwards lets a
    // loop call this once per file. A failed ASSERT leaves this helper but not the test that
    // called it.
    void expectOneBox(const char* text) {
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], (RecordedBox{text, kTitle, 0}));
        testServices.boxes.clear();
    }
    // The result is compared in the tests with the offset at which the slot stopped reading the
    // file.
    long loadPresetBytes(const Bytes& b) {
        return runOnBytes(folder.file("in.fxp"), b, [&](std::FILE* f) { plug.loadPreset(f); });
    }
    long loadBankBytes(const Bytes& b) {
        return runOnBytes(folder.file("in.fxb"), b, [&](std::FILE* f) { plug.loadBank(f); });
    }
};

// The offsets show which field ended the reading: 4 after the first magic, 12 after the size and
// second magic, 20 after the version and id. The last row is wrong in all three fields and must
// report the first of them.
TEST_F(PresetRefusal, PresetHeadersAreCheckedInOrderBeforeAnythingChanges) {
    load();
    struct Case {
        Bytes file;
        const char* message;
        long stoppedAt;
    } cases[] = {
        {presetRecord("CcnX", "FxCk", kRecorderId, 4), kPreset1, 4},
        {presetRecord("CcnK", "FPCh", kRecorderId, 4), kChunkPresetHere, 12},
        {presetRecord("CcnK", "abcd", kRecorderId, 4), kPreset2, 12},
        {presetRecord("CcnK", "FxBk", kRecorderId, 4), kBankAsPreset, 12},
        {presetRecord("CcnK", "FBCh", kRecorderId, 4), kBankAsPreset, 12},
        {presetRecord("CcnK", "FxCh", kRecorderId, 4), kBankAsPreset, 12},
        {presetRecord("CcnK", "FxCk", kRecorderId + 1, 4), kOtherPlugin, 20},
        {presetRecord("CcnX", "FPCh", kRecorderId + 1, 4), kPreset1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The call count adds up over loads, so it is cleared for each row; otherwise one row's
        // calls would be charged to the next.
        resetLog();
        EXPECT_EQ(loadPresetBytes(c.file), c.stoppedAt);
        expectOneBox(c.message);
        EXPECT_EQ(control->callCount, 0) << "a refused preset reaches nothing in the plug-in";
    }
}

// A bank whose kind the plug-in does not take says what it is, before any program is touched:
// read as the plug-in's kind, its bytes would only be refused as an invalid preset further on.
TEST_F(PresetRefusal, ABankOfTheOtherKindSaysWhatItIs) {
    const struct {
        const char* fixture;
        const char* fxMagic;
        const char* message;
    } rows[] = {
        {"recorder", "FBCh", kChunkBankHere},
        {"recorder_chunks", "FxBk", kValueBankHere},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fxMagic);
        // A slot of its own for each row, as the rows need plug-ins of different kinds.
        VstPlug slot{testServices.set};
        openFixture(row.fixture);
        loadInto(slot);
        resetLog();
        ByteBuilder bank;
        // The body is a four-byte chunk in both rows. For the "FxBk" row that does not matter: the
        // load has to stop at 28, right after the program count, before the body is read.
        bank.append(bankHeader("CcnK", kRecorderId, 1, row.fxMagic)).int32(4).zeros(4);
        EXPECT_EQ(runOnBytes(folder.file("kind.fxb"), bank.bytes,
                             [&](std::FILE* f) { slot.loadBank(f); }),
                  28);
        expectOneBox(row.message);
        EXPECT_EQ(changingCalls(), 0);
    }
}

// A preset given to the bank button says what it is before anything of the plug-in is touched
// (a chunk preset to a plug-in without chunks says that instead); the preset button then loads
// it.
TEST_F(PresetRefusal, APresetGivenToTheBankButtonSaysWhatItIs) {
    const struct {
        const char* fixture;
        const char* fxMagic;
        const char* message;
    } rows[] = {
        {"recorder_chunks", "FPCh", kPresetAsBank},
        {"recorder", "FxCk", kPresetAsBank},
        {"recorder", "FPCh", kChunkPresetHere},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " " + row.fxMagic);
        VstPlug slot{testServices.set};
        openFixture(row.fixture);
        loadInto(slot);
        resetLog();
        // Both forms are complete, loadable presets, because the same bytes go to the preset
        // button further down. The chunk form is built in place with a four-byte chunk.
        const Bytes preset = std::string(row.fxMagic) == "FPCh"
                                 ? [] {
                                       ByteBuilder b;
                                       b.magic("CcnK").int32(0).magic("FPCh").int32(1);
                                       b.int32(kRecorderId).int32(1).int32(0).name28("Chunk");
                                       b.int32(4).zeros(4);
                                       return b.bytes;
                                   }()
                                 : presetRecord("CcnK", "FxCk", kRecorderId, 4);
        // Stopping at 12 means the second magic alone settled it, before the id was read.
        EXPECT_EQ(
            runOnBytes(folder.file("preset.fxb"), preset, [&](std::FILE* f) { slot.loadBank(f); }),
            12);
        expectOneBox(row.message);
        EXPECT_EQ(control->callCount, 0) << "nothing of the plug-in is touched";
        // Comparing pointers is enough here: the rows hold this very constant. The third row is
        // left out because its plug-in would refuse the chunk preset from the preset button too.
        if (row.message == kPresetAsBank) {
            runOnBytes(folder.file("preset.fxp"), preset,
                       [&](std::FILE* f) { slot.loadPreset(f); });
            EXPECT_TRUE(boxes().empty()) << "the preset button loads it";
            EXPECT_GT(changingCalls(), 0);
        }
    }
}

TEST_F(PresetRefusal, BankHeadersAreCheckedBeforeAnyProgramIsSelected) {
    load();
    ByteBuilder notBank;
    // The record after each header is complete and carries the header's own id, so the header is
    // the one thing that can be refused.
    notBank.append(bankHeader("CcnX", kRecorderId, 1))
        .append(presetRecord("CcnK", "FxCk", kRecorderId, 4));
    EXPECT_EQ(loadBankBytes(notBank.bytes), 4);
    expectOneBox(kNotBank);
    EXPECT_EQ(control->callCount, 0);

    ByteBuilder other;
    other.append(bankHeader("CcnK", kRecorderId + 1, 1))
        .append(presetRecord("CcnK", "FxCk", kRecorderId + 1, 4));
    EXPECT_EQ(loadBankBytes(other.bytes), 20);
    expectOneBox(kOtherPlugin);
    EXPECT_EQ(control->callCount, 0);
}

// Records are applied as they are read, so a refusal halfway does not undo the earlier ones. The
// slot stops there and then selects the program that was current before the load.
TEST_F(PresetRefusal, BankStopsAtTheFirstRefusedRecordAndKeepsTheSelectedProgram) {
    load();
    ByteBuilder bank;
    bank.append(bankHeader("CcnK", kRecorderId, 3));
    bank.append(presetRecord("CcnK", "FxCk", kRecorderId, 4));
    bank.append(presetRecord("CcnK", "FPCh", kRecorderId, 4));
    // A valid record after the refused one: were it loaded, the counts below would show two names
    // and eight parameters instead of one and four.
    bank.append(presetRecord("CcnK", "FxCk", kRecorderId, 4));
    loadBankBytes(bank.bytes);
    expectOneBox(kChunkPresetHere);
    EXPECT_EQ(dispatcherCalls(effSetProgramName), 1) << "only record 0 was loaded";
    int setParameters = 0;
    for (const RecorderCall& c : calls())
        setParameters += c.kind == kRecordSetParameter;
    EXPECT_EQ(setParameters, 4);
    // Selecting program 2 again has to be the last call of the load, after a refusal as well;
    // anything sent later would mean writing into the user's current program.
    EXPECT_EQ(calls().back().opcode, effSetProgram);
    EXPECT_EQ(calls().back().value, 2);
    EXPECT_EQ(plug.getProgram(), 2);
}

TEST_F(PresetRefusal, SizesThatLieAreRefusedBeforeAnythingIsAllocatedOrChanged) {
    load();
    // The count announces 2147483647 floats, about 8 GB, and one is present. It has to be checked
    // against the bytes that are left before memory is reserved for it.
    ByteBuilder hugeCount;
    hugeCount.magic("CcnK").int32(0).magic("FxCk").int32(1).int32(kRecorderId).int32(1);
    hugeCount.int32(0x7FFFFFFF).name28("Huge").float32(0.5f);
    ByteBuilder negativeCount;
    negativeCount.magic("CcnK").int32(0).magic("FxCk").int32(1).int32(kRecorderId).int32(1);
    negativeCount.int32(-1).name28("Negative");
    for (const Bytes& file : {hugeCount.bytes, negativeCount.bytes}) {
        loadPresetBytes(file);
        expectOneBox(kDamaged);
    }
    Bytes hugeBank = bankHeader("CcnK", kRecorderId, 0x7FFFFFFF);
    loadBankBytes(hugeBank);
    expectOneBox(kDamaged);
    // The log has not been cleared since `load`, so this covers the two presets and the bank
    // together.
    EXPECT_EQ(changingCalls(), 0);
}

TEST_F(PresetRefusal, ChunkSizesThatLieAreRefused) {
    load("recorder_chunks");
    // Two negative sizes, the largest positive one, and 9, which is a single byte more than the 8
    // present.
    const std::int32_t sizes[] = {-1, INT32_MIN, 0x7FFFFFFF, 9};
    for (std::int32_t size : sizes) {
        SCOPED_TRACE(size);
        loadPresetBytes(chunkPreset(size, 8));
        expectOneBox(kDamaged);
        ByteBuilder bank;
        bank.append(bankHeader("CcnK", kRecorderId, 4)).int32(size).zeros(8);
        loadBankBytes(bank.bytes);
        expectOneBox(kDamaged);
    }
    // Covers the eight loads above, a preset and a bank for each size, as the log was not cleared
    // between them.
    EXPECT_EQ(changingCalls(), 0);
    EXPECT_EQ(dispatcherCalls(effSetProgram), 0);
    // The exact size is accepted, an empty chunk too.
    loadPresetBytes(chunkPreset(8, 8));
    loadPresetBytes(chunkPreset(0, 0));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dispatcherCalls(effSetChunk), 2);
    // The empty chunk came second, so a last size of 0 shows that it was handed to the plug-in and
    // not skipped.
    EXPECT_EQ(control->lastSetChunkSize, 0);
}

#if defined(_WIN32) && !defined(_WIN64)
// 700 MB of chunk in a 32-bit process: the file's bytes fit in memory, a second copy of them
// does not. The file is refused with a message and the program goes on. (A 64-bit process
// holds any chunk a preset can declare, so there the case does not arise.)
TEST_F(PresetRefusal, AChunkLargerThanMemoryIsRefusedAndThePluginUntouched) {
    load("recorder_chunks");
    constexpr std::int32_t kChunkBytes = 700 * 1024 * 1024;
    // 60 bytes that announce the full chunk but hold none of it; the file is extended to the
    // announced length below.
    const Bytes header = chunkPreset(kChunkBytes, 0);
    const std::string path = folder.file("huge.fxp");
    writeWholeFile(path, header);
    // The rest of the file is a hole: long to read, free to write.
    HANDLE file =
        createFileUtf8(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    // 60 + 734003200 bytes, exactly what the header promises, so the file cannot be refused as
    // damaged and memory is the one limit left.
    end.QuadPart = static_cast<LONGLONG>(header.size()) + kChunkBytes;
    // SetEndOfFile cuts or extends at the current position, so the pointer has to be moved first.
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    // The file was opened with no sharing, so it must be closed before the slot can open it.
    CloseHandle(file);

    // The result is true although the preset is refused, so it does not tell whether the preset
    // was taken; the box does.
    EXPECT_TRUE(loadPresetFile(plug, path.c_str(), false));
    expectOneBox("The effect file is too large to be loaded.");
    EXPECT_EQ(changingCalls(), 0);
    deleteFileUtf8(path.c_str());
    // The slot plays on.
    loadPresetBytes(chunkPreset(8, 8));
    EXPECT_TRUE(boxes().empty());
}
#endif

// Every length short of the whole record: the message, and the plug-in untouched.
TEST_F(PresetRefusal, EveryTruncationOfAPresetChangesNothing) {
    for (const char* fixture : {"recorder", "recorder_chunks"}) {
        SCOPED_TRACE(fixture);
        // On the second pass the first plug-in is unloaded before its library is released, since
        // its code lives there.
        if (library) {
            plug.unloadPlugin();
            testServices.set.libraries().release(library);
            library = nullptr;
        }
        load(fixture);
        // The plug-in just loaded decides the kind of file: 65 bytes with a chunk, 72 with four
        // values.
        Bytes whole =
            plug.usesChunks ? chunkPreset(5, 5) : presetRecord("CcnK", "FxCk", kRecorderId, 4);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            resetLog();
            loadPresetBytes(Bytes(whole.begin(), whole.begin() + long(length)));
            expectOneBox(kDamaged);
            // Even one byte short, the plug-in receives no call at all: a preset is read whole
            // before it is applied.
            EXPECT_EQ(control->callCount, 0);
        }
        // The uncut file loads, which shows that the refusals above came from the cuts and not
        // from something else in the bytes.
        loadPresetBytes(whole);
        EXPECT_TRUE(boxes().empty());
        EXPECT_GT(changingCalls(), 0);
    }
}

// Every length short of the whole bank: the complete records before the cut are loaded into
// their programs, nothing after, and the selected program is restored.
TEST_F(PresetRefusal, EveryTruncationOfABankLoadsOnlyTheCompleteRecords) {
    load();
    const int records = 3;
    const Bytes record = presetRecord("CcnK", "FxCk", kRecorderId, 4);
    ByteBuilder bank;
    bank.append(bankHeader("CcnK", kRecorderId, records));
    for (int i = 0; i < records; ++i)
        bank.append(record);
    const std::size_t header = 156;
    for (std::size_t length = 0; length < bank.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        resetLog();
        loadBankBytes(Bytes(bank.bytes.begin(), bank.bytes.begin() + long(length)));
        expectOneBox(kDamaged);
        // With 72-byte records, a cut at 300 leaves (300 - 156) / 72 = 2 complete ones and a cut
        // at 299 leaves 1. Lengths inside the header are handled apart because the unsigned
        // subtraction would wrap.
        const int complete = length < header ? 0 : int((length - header) / record.size());
        EXPECT_EQ(dispatcherCalls(effSetProgramName), complete);
        int setParameters = 0;
        for (const RecorderCall& c : calls())
            setParameters += c.kind == kRecordSetParameter;
        EXPECT_EQ(setParameters, 4 * complete);
        // Inside the header no program has been selected yet, so there is nothing to restore. From
        // 156 bytes on the slot ends by selecting program 2 again, even when no record was
        // complete.
        if (length < header) {
            EXPECT_EQ(dispatcherCalls(effSetProgram), 0);
        } else {
            ASSERT_GT(control->callCount, 0);
            EXPECT_EQ(calls().back().opcode, effSetProgram);
            EXPECT_EQ(calls().back().value, 2);
        }
        EXPECT_EQ(plug.getProgram(), 2);
    }
}

TEST_F(PresetRefusal, EveryTruncationOfAChunkBankChangesNothing) {
    load("recorder_chunks");
    ByteBuilder bank;
    // 156 bytes of header, 4 of size and 6 of chunk make 166. Unlike a bank of records, a chunk is
    // a single piece, so a cut one is not applied in part.
    bank.append(bankHeader("CcnK", kRecorderId, 4)).int32(6).raw("abcdef", 6);
    for (std::size_t length = 0; length < bank.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        resetLog();
        loadBankBytes(Bytes(bank.bytes.begin(), bank.bytes.begin() + long(length)));
        expectOneBox(kDamaged);
        EXPECT_EQ(changingCalls(), 0);
        EXPECT_EQ(dispatcherCalls(effSetProgram), 0);
    }
    // Cleared once more so that the effSetChunk counted below can come from the whole bank alone.
    resetLog();
    loadBankBytes(bank.bytes);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dispatcherCalls(effSetChunk), 1);
}

} // namespace
