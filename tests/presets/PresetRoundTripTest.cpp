// Presets and banks saved by a slot load back into a slot holding the same plug-in: values,
// names and chunks arrive through the program and parameter operations, into the right
// programs, and a bank ends on the program it was saved on.
#include "presets/PresetFileByPath.h"
#include "presets/PresetTestSupport.h"

namespace {

// The helpers build file bytes by hand and read the recorder's call log, so a test can check the
// order of calls a load makes as well as its final state.
class PresetRoundTrip : public RecorderSlotTest {
  protected:
    // A regular preset record as the slot writes it.
    static Bytes presetRecord(const std::string& name, std::initializer_list<float> values,
                              std::int32_t id = kRecorderId) {
        ByteBuilder b;
        // The size field counts what follows it: the whole record is 56 bytes of header plus 4 per
        // value, less the first 8. With four values the record is 72 bytes and the field says 64.
        b.magic("CcnK").int32(48 + 4 * int(values.size())).magic("FxCk").int32(1).int32(id);
        b.int32(1).int32(int(values.size())).name28(name);
        for (float v : values)
            b.float32(v);
        return b.bytes;
    }
    // Makes the 156 bytes in front of a bank's records: seven 4-byte fields and 128 zeros. The
    // bank version is 1, which stores no current program, and the byte size stays 0. The caller
    // appends the records itself, and `programs` need not match the number the plug-in has.
    static Bytes bankHeader(int programs, const char* fxMagic = "FxCh",
                            std::int32_t id = kRecorderId) {
        ByteBuilder b;
        b.magic("CcnK").int32(0).magic(fxMagic).int32(1).int32(id).int32(1).int32(programs);
        b.zeros(128);
        return b.bytes;
    }
    std::string cachedName(VstPlug& plug, int program) {
        // Zeroed first, so the result is a proper, empty string even if nothing is written into
        // it.
        char name[kProgramNameBytes] = {};
        plug.getProgramName(program, name);
        return name;
    }
    // The values the plug-in was given, in order.
    std::vector<std::pair<int, float>> parametersSet() const {
        // Covers the log since the last resetLog, so a test with two loads must reset between them
        // or it sees the values of both.
        std::vector<std::pair<int, float>> set;
        for (const RecorderCall& c : calls())
            if (c.kind == kRecordSetParameter)
                set.emplace_back(c.index, c.opt);
        return set;
    }
};

// Saves from program 3 and loads while program 1 is selected, which shows that a preset goes to
// the current program and not to the one it came from.
TEST_F(PresetRoundTrip, PresetFromProgramThreeLoadsIntoTheCurrentProgramAndRenamesIt) {
    openFixture("recorder");
    setNames({"P0", "P1", "P2", "P3"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    plug.setProgram(3);
    char name[] = "Saved From Three";
    plug.setProgramName(3, name);
    for (int i = 0; i < 4; ++i)
        control->parameters[i] = 0.1f * float(i + 1);
    const std::string path = folder.file("three.fxp");
    const Bytes file = saveToBytes(path, [&](std::FILE* f) { plug.savePreset(f); });

    // Differs from each saved value (0.1 to 0.4), so the checks below can pass only if the load
    // brought the values back.
    for (int i = 0; i < 4; ++i)
        control->parameters[i] = 0.9f;
    plug.setProgram(1);
    // Drops the calls made while preparing, so the positions compared below belong to the load
    // alone.
    resetLog();
    const long stopped = runOnBytes(path, file, [&](std::FILE* f) { plug.loadPreset(f); });

    EXPECT_EQ(stopped, long(file.size())) << "exactly one record is consumed";
    EXPECT_EQ(plug.getProgram(), 1);
    EXPECT_EQ(cachedName(plug, 1), "Saved From Three");
    // Program 3 got this name from setProgramName before the save; the load must leave it as it
    // was.
    EXPECT_EQ(cachedName(plug, 3), "Saved From Three");
    EXPECT_EQ(cachedName(plug, 0), "P0");
    EXPECT_STREQ(control->programNames[1], "Saved From Three");
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(control->parameters[i], 0.1f * float(i + 1));
    // The rename comes first, then the values, then the cache asks the plug-in for the name.
    const auto log = calls();
    // Gives the log position of the first dispatcher call with this opcode, or -1 if there was
    // none.
    auto at = [&](VstInt32 opcode) {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].kind == kRecordDispatcher && log[i].opcode == opcode)
                return int(i);
        return -1;
    };
    // Stays -1 if no value arrives. The rename's position is at least 0 by the assertion below, so
    // the "less than" check then fails instead of passing by accident.
    int firstSet = -1;
    for (std::size_t i = 0; i < log.size() && firstSet < 0; ++i)
        if (log[i].kind == kRecordSetParameter)
            firstSet = int(i);
    // Must stop the test on failure, because the next line uses the position as an index into the
    // log.
    ASSERT_GE(at(effSetProgramName), 0);
    EXPECT_EQ(log[at(effSetProgramName)].index, 1);
    EXPECT_LT(at(effSetProgramName), firstSet);
    EXPECT_GT(at(effGetProgramName), firstSet);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PresetRoundTrip, PluginsOwnNameWinsInTheCacheAfterALoad) {
    openFixture("recorder");
    // The recorder now keeps its own name when told to rename a program, so the file and the
    // plug-in disagree. The slot has to show what the plug-in answers after the load, not what the
    // file said.
    control->ignoreSetProgramName = 1;
    setNames({"Kept By Plugin"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    const std::string path = folder.file("n.fxp");
    runOnBytes(path, presetRecord("From File", {0.5f, 0.5f, 0.5f, 0.5f}),
               [&](std::FILE* f) { plug.loadPreset(f); });
    EXPECT_EQ(cachedName(plug, 0), "Kept By Plugin");
}

TEST_F(PresetRoundTrip, SurplusValuesAreReadAndDroppedAndFewerValuesSetOnlyThose) {
    openFixture("recorder");
    VstPlug plug{testServices.set};
    loadInto(plug);
    const std::string path = folder.file("v.fxp");
    const Bytes six = presetRecord("Six", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    // The recorder takes four values here, yet the load must stop at byte 80 (56 + 6 * 4). In a
    // bank, leaving the two surplus values unread would put the next record's start in the wrong
    // place.
    EXPECT_EQ(runOnBytes(path, six, [&](std::FILE* f) { plug.loadPreset(f); }), long(six.size()));
    // Exact float comparison is fine here: the values are stored and read back as the same 32
    // bits, with no arithmetic in between.
    EXPECT_EQ(parametersSet(),
              (std::vector<std::pair<int, float>>{{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}}));
    resetLog();
    runOnBytes(path, presetRecord("Two", {0.7f, 0.8f}), [&](std::FILE* f) { plug.loadPreset(f); });
    EXPECT_EQ(parametersSet(), (std::vector<std::pair<int, float>>{{0, 0.7f}, {1, 0.8f}}));
    // Parameter 3 still has the value from the six-value file, since the two-value file says
    // nothing about it.
    EXPECT_FLOAT_EQ(control->parameters[3], 0.4f);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PresetRoundTrip, BankSavedAndLoadedKeepsNamesValuesAndEndsOnTheProgramItWasSavedOn) {
    openFixture("recorder");
    // Set before loadInto, so the slot meets a plug-in that already declares three parameters.
    control->numParams = 3;
    setNames({"One", "Two", "Three", "Four"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    control->parameters[0] = 0.3f;
    control->parameters[1] = 0.6f;
    control->parameters[2] = 0.9f;
    plug.setProgram(2);
    const std::string path = folder.file("bank.fxb");
    const Bytes file = saveToBytes(path, [&](std::FILE* f) { plug.saveBank(f); });
    // A 156-byte header and four records of 56 + 3 * 4 = 68 bytes, 428 in total.
    ASSERT_EQ(file.size(), 156u + 4 * (56 + 12));
    // A bank holds a record for each program, but saving it must leave the slot on the program the
    // user had selected.
    EXPECT_EQ(plug.getProgram(), 2);

    for (int i = 0; i < 4; ++i) {
        char other[] = "Changed";
        plug.setProgramName(i, other);
    }
    control->parameters[0] = control->parameters[1] = control->parameters[2] = 0.0f;
    // Neither the saved program (2) nor the last one filled (3), so ending on 2 can come only from
    // the number stored in the file.
    plug.setProgram(1);
    resetLog();
    runOnBytes(path, file, [&](std::FILE* f) { plug.loadBank(f); });

    EXPECT_EQ(plug.getProgram(), 2) << "a version 2 bank selects the program it was saved on";
    const char* names[] = {"One", "Two", "Three", "Four"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cachedName(plug, i), names[i]);
        EXPECT_STREQ(control->programNames[i], names[i]);
    }
    // Each record goes into its own program: select, rename, three values.
    std::vector<int> selected;
    // `current` follows the latest selection in the log. A rename counts only if its index equals
    // that program, so a name sent before its program was selected would leave the count below 4.
    int renamedInSelected = 0, current = -1;
    for (const RecorderCall& c : calls()) {
        if (c.kind == kRecordDispatcher && c.opcode == effSetProgram)
            selected.push_back(current = int(c.value));
        if (c.kind == kRecordDispatcher && c.opcode == effSetProgramName)
            renamedInSelected += c.index == current;
    }
    // One selection for each record in file order, then a last one back to the stored program 2.
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 2}));
    EXPECT_EQ(renamedInSelected, 4);
    // Four records of three values each.
    EXPECT_EQ(parametersSet().size(), 12u);
    // The recorder's parameter array has no program index, so it shows the values of the last
    // record written.
    EXPECT_FLOAT_EQ(control->parameters[2], 0.9f);
    EXPECT_TRUE(boxes().empty());
}

// The header announces four records but the plug-in has two programs. R0 goes to program 0 and R1
// to program 1; R2 and R3 find no program of their own and land on program 1 too, so R3's name and
// values remain.
TEST_F(PresetRoundTrip, BankWithMoreRecordsThanProgramsFillsTheCurrentProgramLastWinning) {
    openFixture("recorder");
    control->numPrograms = 2;
    control->numParams = 2;
    VstPlug plug{testServices.set};
    loadInto(plug);
    plug.setProgram(0);
    resetLog();
    ByteBuilder bank;
    bank.append(bankHeader(4));
    // Record n carries n/10 and n/10 + 0.01, so a value found later tells which record it came
    // from.
    bank.append(presetRecord("R0", {0.0f, 0.01f}));
    bank.append(presetRecord("R1", {0.1f, 0.11f}));
    bank.append(presetRecord("R2", {0.2f, 0.21f}));
    bank.append(presetRecord("R3", {0.3f, 0.31f}));
    const long stopped =
        runOnBytes(folder.file("more.fxb"), bank.bytes, [&](std::FILE* f) { plug.loadBank(f); });

    // The surplus records are read to the end as well: 156 + 4 * (56 + 8) = 412 bytes.
    EXPECT_EQ(stopped, long(bank.bytes.size()));
    EXPECT_EQ(cachedName(plug, 0), "R0");
    EXPECT_EQ(cachedName(plug, 1), "R3");
    EXPECT_STREQ(control->programNames[1], "R3");
    EXPECT_FLOAT_EQ(control->parameters[0], 0.3f);
    EXPECT_FLOAT_EQ(control->parameters[1], 0.31f);
    // A version 1 header stores no current program, so the slot returns to the one selected before
    // the load.
    EXPECT_EQ(plug.getProgram(), 0);
    // Four renames for two programs: program 1 is renamed by R1, R2 and R3 in turn.
    EXPECT_EQ(dispatcherCalls(effSetProgramName), 4);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PresetRoundTrip, ChunkPresetAndBankRoundTripThroughSetChunk) {
    openFixture("recorder_chunks");
    setNames({"C0", "C1", "C2", "C3"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    plug.setProgram(2);
    // Has zeros at the start and in the middle, so code that treated the chunk as a C string would
    // cut it short.
    const unsigned char state[] = {0, 1, 2, 250, 251, 0, 7};
    std::memcpy(control->chunk, state, sizeof state);
    control->chunkSize = sizeof state;
    const std::string presetPath = folder.file("c.fxp");
    const std::string bankPath = folder.file("c.fxb");
    // Both files are made before the plug-in's state is changed below, so they carry the same
    // seven bytes.
    const Bytes preset = saveToBytes(presetPath, [&](std::FILE* f) { plug.savePreset(f); });
    const Bytes bank = saveToBytes(bankPath, [&](std::FILE* f) { plug.saveBank(f); });
    EXPECT_EQ(plug.getProgram(), 2);

    // Wrong size and wrong bytes, over more than the seven that are compared, so old contents
    // cannot pass for a loaded chunk.
    control->chunkSize = 3;
    std::memset(control->chunk, 0xEE, 16);
    plug.setProgram(0);
    resetLog();
    EXPECT_EQ(runOnBytes(presetPath, preset, [&](std::FILE* f) { plug.loadPreset(f); }),
              long(preset.size()));
    // The flag tells the plug-in whether the chunk is one program (1) or the whole bank (0);
    // loading a preset must send 1.
    EXPECT_EQ(control->lastSetChunkIsPreset, 1);
    // Checked first, and fatally, so that memcmp compares a chunk of the expected length.
    ASSERT_EQ(control->chunkSize, int(sizeof state));
    EXPECT_EQ(std::memcmp(control->chunk, state, sizeof state), 0);
    // The name comes from the preset and goes to the current program 0, which was called C0 until
    // now.
    EXPECT_EQ(cachedName(plug, 0), "C2");
    EXPECT_EQ(parametersSet().size(), 0u) << "a chunk preset carries no values";

    control->chunkSize = 3;
    plug.setProgram(3);
    resetLog();
    EXPECT_EQ(runOnBytes(bankPath, bank, [&](std::FILE* f) { plug.loadBank(f); }),
              long(bank.size()));
    EXPECT_EQ(control->lastSetChunkIsPreset, 0);
    ASSERT_EQ(control->chunkSize, int(sizeof state));
    EXPECT_EQ(std::memcmp(control->chunk, state, sizeof state), 0);
    // The bank arrives as one chunk, not as one call for each program.
    EXPECT_EQ(dispatcherCalls(effSetChunk), 1);
    // The selection has to follow the chunk, because a plug-in taking in a whole bank may change
    // its current program.
    EXPECT_EQ(calls().back().opcode, effSetProgram) << "the selection is made last";
    EXPECT_EQ(calls().back().value, 2) << "the program the bank was saved on";
    EXPECT_EQ(plug.getProgram(), 2);
    EXPECT_TRUE(boxes().empty());
}

// Only a chunk bank ("FBCh") says plainly it is not for a plug-in without chunks; every other
// magic, the rack's own earlier "FxCh" among them, is read as the plug-in's kind of bank.
TEST_F(PresetRoundTrip, AnyBankMagicButAChunkBanksIsAcceptedWhenTheIdMatches) {
    openFixture("recorder");
    control->numParams = 1;
    VstPlug plug{testServices.set};
    loadInto(plug);
    for (const char* magic : {"FxCh", "FxBk", "abcd"}) {
        SCOPED_TRACE(magic);
        resetLog();
        ByteBuilder bank;
        // The magic doubles as the record's name, so each round leaves a different name and cannot
        // pass on what the round before left behind.
        bank.append(bankHeader(1, magic)).append(presetRecord(magic, {0.75f}));
        runOnBytes(folder.file("m.fxb"), bank.bytes, [&](std::FILE* f) { plug.loadBank(f); });
        EXPECT_EQ(cachedName(plug, 0), magic);
        EXPECT_EQ(parametersSet(), (std::vector<std::pair<int, float>>{{0, 0.75f}}));
    }
    EXPECT_TRUE(boxes().empty());
}

// Chunk files as other writers and earlier versions of the rack lay them out, built byte by
// byte from the standard layout: byteSize 0, the whole file length or the length after the
// field, fxVersion 0 or the plug-in's, "FPCh"/"FBCh" or the rack's old "FxCk"/"FxCh". Each loads
// into a chunk plug-in; a version 2 bank ends on its stored program, any other on the current.
TEST_F(PresetRoundTrip, ChunkFilesOfOtherWritersAndOfEarlierVersionsLoad) {
    openFixture("recorder_chunks");
    setNames({"C0", "C1", "C2", "C3"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    // Ends in 9, not 0, so the check for a closing zero below looks at a byte the slot added and
    // not at the chunk's own last one.
    const unsigned char state[] = {'s', 't', 'a', 't', 'e', 0, 9};
    enum SizeField { kZero, kWholeLength, kAfterField };
    // Fills in bytes 4 to 7 once the length is known, highest byte first. The preset below is 67
    // bytes long (60 of header, 7 of chunk): the field becomes 0, 67 or 59, and 59 is stored as 0,
    // 0, 0, 59.
    const auto sized = [](ByteBuilder b, SizeField size) {
        const std::int32_t length = std::int32_t(b.bytes.size());
        const std::int32_t value = size == kZero ? 0 : size == kWholeLength ? length : length - 8;
        for (int i = 0; i < 4; ++i)
            b.bytes[std::size_t(4 + i)] =
                static_cast<unsigned char>(std::uint32_t(value) >> (24 - 8 * i));
        return b.bytes;
    };
    const auto presetFile = [&](const char* magic, std::int32_t fxVersion, SizeField size) {
        ByteBuilder b;
        b.magic("CcnK").int32(0).magic(magic).int32(1).int32(kRecorderId).int32(fxVersion);
        b.int32(4).name28("Other Writer").int32(int(sizeof state)).raw(state, sizeof state);
        return sized(b, size);
    };
    const auto bankFile = [&](const char* magic, std::int32_t version, std::int32_t current,
                              SizeField size) {
        ByteBuilder b;
        b.magic("CcnK").int32(0).magic(magic).int32(version).int32(kRecorderId).int32(0);
        // The current program exists from version 2 on; in a version 1 file the same four bytes
        // are part of the zero padding. Either way the chunk size follows at offset 156.
        b.int32(4).int32(version >= 2 ? current : 0).zeros(124);
        b.int32(int(sizeof state)).raw(state, sizeof state);
        return sized(b, size);
    };
    // Presets and version 1 banks stay on program 1. The version 2 bank that names program 9 does
    // so too, because the plug-in has only programs 0 to 3.
    const struct {
        const char* what;
        Bytes file;
        bool bank;
        int endsOn; // the program selected afterwards; the slot was on program 1
    } rows[] = {
        {"FPCh preset, byteSize 0", presetFile("FPCh", 0, kZero), false, 1},
        {"FPCh preset, byteSize the whole length", presetFile("FPCh", 7, kWholeLength), false, 1},
        {"FxCk chunk preset of an earlier version", presetFile("FxCk", 1, kAfterField), false, 1},
        {"FBCh version 2 bank, byteSize 0", bankFile("FBCh", 2, 3, kZero), true, 3},
        {"FBCh version 2 bank, byteSize the whole length", bankFile("FBCh", 2, 2, kWholeLength),
         true, 2},
        {"FBCh version 2 bank naming no program it has", bankFile("FBCh", 2, 9, kZero), true, 1},
        {"FBCh version 1 bank", bankFile("FBCh", 1, 0, kAfterField), true, 1},
        {"FxCh chunk bank of an earlier version", bankFile("FxCh", 1, 0, kAfterField), true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Needed in each round, since a bank row may have left the slot on program 2 or 3.
        plug.setProgram(1);
        // Emptied so that the size and bytes checked below must come from this row's file.
        control->chunkSize = 0;
        resetLog();
        const long stopped = runOnBytes(folder.file("other.fx"), row.file, [&](std::FILE* f) {
            row.bank ? plug.loadBank(f) : plug.loadPreset(f);
        });
        EXPECT_EQ(stopped, long(row.file.size()));
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(control->lastSetChunkIsPreset, row.bank ? 0 : 1);
        ASSERT_EQ(control->chunkSize, int(sizeof state));
        EXPECT_EQ(std::memcmp(control->chunk, state, sizeof state), 0);
        EXPECT_EQ(control->lastSetChunkEndsInZero, 1);
        EXPECT_EQ(plug.getProgram(), row.endsOn);
        // A chunk preset has a name field in its header. A chunk bank has none, so there is no
        // name to expect.
        if (!row.bank) {
            EXPECT_EQ(cachedName(plug, 1), "Other Writer");
        }
        // A box shown for one row must not count against the rows after it.
        testServices.boxes.clear();
    }
}

// The chunk a plug-in is handed carries one zero byte after its size, so a loader that reads
// it as a C string stops inside the buffer.
TEST_F(PresetRoundTrip, TheChunkHandedToThePluginEndsInAZeroByte) {
    openFixture("recorder_chunks");
    VstPlug plug{testServices.set};
    loadInto(plug);
    const char text[] = {'n', 'o', ' ', 'n', 'u', 'l'}; // no terminator of its own
    resetLog();
    plug.setChunk(1, int(sizeof text), const_cast<char*>(text));
    // The size passed on is still 6: the added zero lies behind the chunk and is not counted in
    // it.
    EXPECT_EQ(control->lastSetChunkSize, int(sizeof text));
    EXPECT_EQ(control->lastSetChunkEndsInZero, 1);
    EXPECT_EQ(std::memcmp(control->chunk, text, sizeof text), 0);
    EXPECT_EQ(dispatcherCalls(effSetChunk), 1);
}

TEST_F(PresetRoundTrip, PathOperationsLoadAndSaveWholeFiles) {
    openFixture("recorder");
    control->numParams = 2;
    setNames({"Path"});
    VstPlug plug{testServices.set};
    loadInto(plug);
    control->parameters[0] = 0.2f;
    control->parameters[1] = 0.4f;
    const std::string path = folder.file("path.fxp");
    // The stream-based save serves as the reference; saving by path must give the same bytes.
    const Bytes direct =
        saveToBytes(folder.file("direct.fxp"), [&](std::FILE* f) { plug.savePreset(f); });
    // Puts an unrelated file at the path, so the save has to replace it completely and not merely
    // create a new one.
    writeWholeFile(path, Bytes(10, 0xAB));
    EXPECT_TRUE(savePresetFile(plug, path.c_str(), false));
    EXPECT_EQ(readWholeFile(path), direct);
    EXPECT_FALSE(std::filesystem::exists(path + ".zarn-saving"));
    // Counts the folder's entries: direct.fxp and path.fxp. A leftover under a different temporary
    // name would show up here too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "nothing is left beside the saved file";

    // Cleared, so that the 0.4 expected next has to come from the file.
    control->parameters[0] = control->parameters[1] = 0.0f;
    EXPECT_TRUE(loadPresetFile(plug, path.c_str(), false));
    EXPECT_FLOAT_EQ(control->parameters[1], 0.4f);

    const std::string bankPath = folder.file("path.fxb");
    EXPECT_TRUE(savePresetFile(plug, bankPath.c_str(), true));
    // 156 + 4 * (56 + 2 * 4) = 412 bytes; the last argument of savePresetFile picks bank or
    // preset, not the file extension.
    EXPECT_EQ(readWholeFile(bankPath).size(), 156u + 4 * (56 + 8));
    EXPECT_TRUE(loadPresetFile(plug, bankPath.c_str(), true));
    EXPECT_TRUE(boxes().empty());
}

} // namespace
