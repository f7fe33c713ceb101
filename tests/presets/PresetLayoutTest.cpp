// The bytes the slot writes: field order, big-endian values, sizes, the magics of each kind of
// file ("FxCk", "FPCh", "FxBk", "FBCh"), the plug-in's own version, the version 2 bank with its
// current program, and the 28-byte name field, for regular and chunk presets and banks.
#include "presets/PresetTestSupport.h"

namespace {

// Saves presets and banks through a VstPlug and compares the files byte for byte with layouts put
// together by hand. A typical case sets the recorder plug-in's state through its control block,
// loads it into a slot, saves, and builds the expected fields in a ByteBuilder. The test and the
// plug-in share that block, so what is written there must turn up in the file, and the call log
// shows what the slot asked for. Other cases read a saved name back, save from an empty slot or
// hand over null files.
class PresetLayout : public RecorderSlotTest {};

TEST_F(PresetLayout, RegularBankOfTwoProgramsOfThreeParameters) {
    openFixture("recorder");
    control->numPrograms = 2;
    control->numParams = 3;
    // All four bytes differ, so a wrong byte order in the version field shows in the comparison.
    control->version = 0x01020304;
    setNames({"Alpha", "Beta"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    control->parameters[0] = 0.25f;
    control->parameters[1] = 0.5f;
    control->parameters[2] = 1.0f;
    plug.setProgram(1);

    const Bytes file = saveToBytes(folder.file("two.fxb"), [&](std::FILE* f) { plug.saveBank(f); });

    ByteBuilder expected;
    // The size field leaves out the file's first 8 bytes. The header takes 156 bytes and each
    // record 56 + 3 * 4 = 68, so the file has 156 + 2 * 68 = 292 and the field says 284.
    expected.magic("CcnK").int32(284).magic("FxBk").int32(2).int32(kRecorderId);
    expected.int32(0x01020304).int32(2).int32(1).zeros(124);
    for (const char* name : {"Alpha", "Beta"}) {
        expected.magic("CcnK").int32(60).magic("FxCk").int32(1).int32(kRecorderId);
        expected.int32(0x01020304);
        expected.int32(3).name28(name).float32(0.25f).float32(0.5f).float32(1.0f);
    }
    ASSERT_EQ(file.size(), 292u);
    EXPECT_EQ(bigEndianAt(file, 4), 284);
    EXPECT_EQ(file, expected.bytes);
    EXPECT_EQ(plug.getProgram(), 1) << "the selected program is kept across the save";
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PresetLayout, RegularPresetOfTheCurrentProgram) {
    openFixture("recorder");
    control->numParams = 2;
    setNames({"Zero", "One", "Two", "Three"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    plug.setProgram(2);
    control->parameters[0] = 0.125f;
    // Negative zero equals zero as a float but not as bytes, so comparing the files shows whether
    // the sign bit survives.
    control->parameters[1] = -0.0f;

    const Bytes file = saveToBytes(folder.file("p.fxp"), [&](std::FILE* f) { plug.savePreset(f); });

    ByteBuilder expected;
    expected.magic("CcnK").int32(56).magic("FxCk").int32(1).int32(kRecorderId).int32(1).int32(2);
    expected.name28("Two").float32(0.125f).float32(-0.0f);
    EXPECT_EQ(file, expected.bytes);
}

TEST_F(PresetLayout, ThirtyCharacterNameIsSavedAsTwentyEightBytesAndReadBack) {
    openFixture("recorder");
    control->numParams = 1;
    VstPlug plug{testServices.set};
    loadInto(plug);
    char longName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; // 30 characters
    plug.setProgramName(plug.getProgram(), longName);

    const std::string path = folder.file("long.fxp");
    const Bytes file = saveToBytes(path, [&](std::FILE* f) { plug.savePreset(f); });
    ASSERT_EQ(file.size(), 60u);
    // The name field covers bytes 28 to 55 and is full here, with no terminator; the single value
    // follows it, which makes 60 bytes.
    EXPECT_EQ(std::string(file.begin() + 28, file.begin() + 56), "ABCDEFGHIJKLMNOPQRSTUVWXYZ12");

    // Another name goes in first, so the 28 characters found after the load can only have come
    // from the file.
    char other[] = "Other";
    plug.setProgramName(0, other);
    resetLog();
    runOnBytes(path, file, [&](std::FILE* f) { plug.loadPreset(f); });
    char name[kProgramNameBytes] = {};
    plug.getProgramName(0, name);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ12");
    EXPECT_STREQ(control->programNames[0], "ABCDEFGHIJKLMNOPQRSTUVWXYZ12");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PresetLayout, ChunkPresetAndBankCarryThePluginsChunk) {
    openFixture("recorder_chunks");
    setNames({"Chunky"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    const char chunk[] = "state bytes\x01\x02";
    std::memcpy(control->chunk, chunk, sizeof chunk);
    // sizeof counts the closing zero as well: 11 characters, two control bytes and the zero make a
    // chunk of 14 bytes.
    control->chunkSize = sizeof chunk;

    const Bytes preset =
        saveToBytes(folder.file("c.fxp"), [&](std::FILE* f) { plug.savePreset(f); });
    ByteBuilder expectedPreset;
    // Header, name and chunk size take 60 bytes; less the 8 that are not counted, that leaves 52
    // plus the chunk, here 66. The count field still says 4 although no values follow.
    expectedPreset.magic("CcnK").int32(52 + int(sizeof chunk)).magic("FPCh").int32(1);
    expectedPreset.int32(kRecorderId).int32(1).int32(4).name28("Chunky");
    expectedPreset.int32(int(sizeof chunk)).raw(chunk, sizeof chunk);
    EXPECT_EQ(preset, expectedPreset.bytes);
    EXPECT_EQ(dispatcherCalls(effGetChunk), 1);
    EXPECT_EQ(calls().front().opcode, effGetChunk);
    EXPECT_EQ(calls().front().index, 1) << "a preset asks for the program's chunk";

    resetLog();
    const Bytes bank = saveToBytes(folder.file("c.fxb"), [&](std::FILE* f) { plug.saveBank(f); });
    ByteBuilder expectedBank;
    expectedBank.magic("CcnK").int32(152 + int(sizeof chunk)).magic("FBCh").int32(2);
    // After the program count comes the current program, 0, then 124 zeros, the chunk's size and
    // the chunk itself, with no preset records.
    expectedBank.int32(kRecorderId).int32(1).int32(4).int32(0).zeros(124);
    expectedBank.int32(int(sizeof chunk)).raw(chunk, sizeof chunk);
    EXPECT_EQ(bank, expectedBank.bytes);
    EXPECT_EQ(dispatcherCalls(effGetChunk), 1);
    EXPECT_EQ(dispatcherCalls(effSetProgram), 1) << "only the final reselection";
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PresetLayout, WithoutAPluginTheRecordsAreEmptyButWellFormed) {
    VstPlug plug{testServices.set};
    const Bytes preset =
        saveToBytes(folder.file("none.fxp"), [&](std::FILE* f) { plug.savePreset(f); });
    ByteBuilder expected;
    // With no plug-in the id, version and count are 0, but the size is still that of a whole
    // record: 56 - 8 = 48. The bank below gives 156 - 8 = 148 in the same way.
    expected.magic("CcnK").int32(48).magic("FxCk").int32(1).int32(0).int32(0).int32(0).zeros(28);
    EXPECT_EQ(preset, expected.bytes);
    const Bytes bank =
        saveToBytes(folder.file("none.fxb"), [&](std::FILE* f) { plug.saveBank(f); });
    ByteBuilder expectedBank;
    expectedBank.magic("CcnK").int32(148).magic("FxBk").int32(2).int32(0).int32(0).int32(0);
    expectedBank.int32(0).zeros(124);
    EXPECT_EQ(bank, expectedBank.bytes);
}

TEST_F(PresetLayout, NullFileDoesNothing) {
    openFixture("recorder");
    VstPlug plug{testServices.set};
    loadInto(plug);
    plug.loadPreset(nullptr);
    plug.loadBank(nullptr);
    plug.savePreset(nullptr);
    plug.saveBank(nullptr);
    // The log is not reset after loadInto, so this also needs loading to leave no calls behind in
    // the count.
    EXPECT_EQ(control->callCount, 0);
    EXPECT_TRUE(boxes().empty());
}

} // namespace
