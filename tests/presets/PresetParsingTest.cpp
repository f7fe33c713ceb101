// The parsers alone, on bytes in memory: each way a preset or bank is refused gives its text
// and, for a bank, the point its reading reached; accepted bytes give the records they hold.
#include <gtest/gtest.h>

#include <string>

#include "presets/PresetParsing.h"
#include "presets/PresetTestSupport.h"

namespace {

// The two targets share one plug-in id and differ in whether the plug-in takes chunks, so the same
// bytes can be tried against both kinds.
const PresetTarget kRegular{kRecorderId, false};
const PresetTarget kChunks{kRecorderId, true};

// `values` is the count the header announces and `valuesPresent` the number of floats written, so
// a record can lie about its length. Name and header fill 56 bytes; three values present make 68
// in all.
Bytes preset(const char* chunkMagic, const char* fxMagic, std::int32_t id, std::int32_t values,
             int valuesPresent) {
    ByteBuilder b;
    b.magic(chunkMagic).int32(48 + 4 * values).magic(fxMagic).int32(1).int32(id).int32(1);
    b.int32(values).name28("Bright");
    for (int i = 0; i < valuesPresent; ++i)
        b.float32(0.25f * float(i));
    return b.bytes;
}

// As with the values above, the announced size and the bytes present are separate. The size field
// stands at offset 56 and the chunk starts at 60. The default magic is the one value presets use:
// a chunk plug-in accepts it too, and its own kind decides how the bytes are read.
Bytes chunkPreset(std::int32_t chunkSize, std::size_t bytesPresent, const char* fxMagic = "FxCk") {
    ByteBuilder b;
    b.magic("CcnK").int32(52 + chunkSize).magic(fxMagic).int32(1).int32(kRecorderId).int32(1);
    b.int32(0).name28("Chunk").int32(chunkSize);
    // Counting bytes rather than zeros, so a chunk read from the wrong offset would not compare
    // equal.
    for (std::size_t i = 0; i < bytesPresent; ++i)
        b.bytes.push_back(static_cast<unsigned char>(i));
    return b.bytes;
}

// The fields up to the program count take 28 bytes and a full reserved area 128, so records or a
// chunk size begin at 156. Fewer `futureBytes` make a header cut inside the reserved area.
Bytes bank(std::int32_t id, std::int32_t programs, std::size_t futureBytes,
           const char* fxMagic = "FxBk") {
    ByteBuilder b;
    b.magic("CcnK").int32(0).magic(fxMagic).int32(1).int32(id).int32(1).int32(programs);
    b.zeros(futureBytes);
    return b.bytes;
}

// Takes its bytes by value, so the caller's original stays whole. `size` must not exceed the
// present length, as resize would then pad with zeros instead of cutting.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The rows follow the order of the fields in a preset: first magic, size, second magic, id, name,
// count, data. Cutting the 68-byte record to 6 leaves half of the size field; cutting it to 40
// leaves 12 of the name's 28 bytes. Those give the damaged text, while a complete but wrong field
// gives a text of its own.
TEST(PresetParsing, RefusalsAndAcceptedPresets) {
    const Bytes good = preset("CcnK", "FxCk", kRecorderId, 3, 3);
    struct Case {
        const char* what;
        Bytes bytes;
        PresetTarget target;
        const char* refusal; // null: accepted
        std::size_t values;
        std::size_t chunk;
    } cases[] = {
        {"empty", {}, kRegular, kDamagedFile, 0, 0},
        {"wrong first magic", preset("CcnX", "FxCk", kRecorderId, 1, 1), kRegular,
         kNotPresetFileFirst, 0, 0},
        {"cut in the size field", cut(good, 6), kRegular, kDamagedFile, 0, 0},
        {"wrong second magic", preset("CcnK", "FxXx", kRecorderId, 1, 1), kRegular,
         kNotPresetFileSecond, 0, 0},
        {"a bank's magic", preset("CcnK", "FxBk", kRecorderId, 1, 1), kRegular, kBankGivenAsPreset,
         0, 0},
        {"a chunk preset for values", chunkPreset(4, 4, "FPCh"), kRegular,
         kChunkPresetForPlainPlugin, 0, 0},
        {"another plug-in", preset("CcnK", "FxCk", kRecorderId + 1, 1, 1), kRegular,
         kNotForThisPlugin, 0, 0},
        {"cut in the name", cut(good, 40), kRegular, kDamagedFile, 0, 0},
        {"negative value count", preset("CcnK", "FxCk", kRecorderId, -1, 0), kRegular, kDamagedFile,
         0, 0},
        {"fewer values than announced", preset("CcnK", "FxCk", kRecorderId, 3, 2), kRegular,
         kDamagedFile, 0, 0},
        {"a count beyond the bytes", preset("CcnK", "FxCk", kRecorderId, 0x7FFFFFFF, 1), kRegular,
         kDamagedFile, 0, 0},
        {"three values", good, kRegular, nullptr, 3, 0},
        {"no values", preset("CcnK", "FxCk", kRecorderId, 0, 0), kRegular, nullptr, 0, 0},
        {"negative chunk size", chunkPreset(-4, 0), kChunks, kDamagedFile, 0, 0},
        {"chunk cut short", chunkPreset(10, 9), kChunks, kDamagedFile, 0, 0},
        {"a chunk", chunkPreset(10, 10), kChunks, nullptr, 0, 10},
        {"an FPCh chunk", chunkPreset(10, 10, "FPCh"), kChunks, nullptr, 0, 10},
        {"an empty chunk", chunkPreset(0, 0), kChunks, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        const ParsedPreset parsed = parsePreset(c.bytes.data(), c.bytes.size(), c.target);
        // A null refusal is turned into the word "accepted" because a std::string cannot be built
        // from null. Comparing strings also compares the texts rather than the addresses of the
        // literals.
        EXPECT_EQ(parsed.refusal == nullptr ? std::string("accepted") : parsed.refusal,
                  c.refusal == nullptr ? std::string("accepted") : c.refusal)
            << c.what;
        if (c.refusal != nullptr)
            continue;
        EXPECT_EQ(parsed.record.values.size(), c.values) << c.what;
        EXPECT_EQ(parsed.record.chunk.size(), c.chunk) << c.what;
    }
}

TEST(PresetParsing, AcceptedRecordsHoldTheirNameValuesAndChunk) {
    const Bytes values = preset("CcnK", "FxCk", kRecorderId, 3, 3);
    const ParsedPreset a = parsePreset(values.data(), values.size(), kRegular);
    ASSERT_EQ(a.refusal, nullptr);
    EXPECT_STREQ(a.record.name, "Bright");
    // Multiples of 0.25 are exact in a float, so the values can be compared for equality.
    EXPECT_EQ(a.record.values, (std::vector<float>{0.0f, 0.25f, 0.5f}));

    // A 28-character name has no terminator in the file; the record's is always there.
    ByteBuilder full;
    // `raw` writes the 28 letters and digits without a terminator, and the file ends right after
    // them, as it announces no values. The parsed name therefore needs room for a 29th character.
    full.magic("CcnK").int32(48).magic("FxCk").int32(1).int32(kRecorderId).int32(1).int32(0);
    full.raw("ABCDEFGHIJKLMNOPQRSTUVWXYZ12", 28);
    const ParsedPreset b = parsePreset(full.bytes.data(), full.bytes.size(), kRegular);
    ASSERT_EQ(b.refusal, nullptr);
    EXPECT_STREQ(b.record.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ12");

    const Bytes chunk = chunkPreset(4, 4);
    const ParsedPreset c = parsePreset(chunk.data(), chunk.size(), kChunks);
    ASSERT_EQ(c.refusal, nullptr);
    EXPECT_EQ(c.record.chunk, (Bytes{0, 1, 2, 3}));
}

// `reach` says where reading stopped. Header: before the program count was accepted as read, as in
// a bank cut to 26 bytes, inside the count at 24 to 27. ProgramCount: the count was read but the
// programs were not begun. Programs: records or the chunk were reached, even if a later record was
// refused.
TEST(PresetParsing, ABankTellsHowFarItsReadingReached) {
    const Bytes record = preset("CcnK", "FxCk", kRecorderId, 2, 2);
    const Bytes refused = preset("CcnK", "FxCk", kRecorderId + 1, 2, 2);
    // A good record on both sides of the refused one: the first must be kept and the third must
    // not be read, which leaves one record beside the refusal.
    ByteBuilder threeWithSecondRefused;
    threeWithSecondRefused.append(bank(kRecorderId, 3, 128)).append(record).append(refused);
    threeWithSecondRefused.append(record);
    // 156 bytes of header and two records of 64 make 284. The row that drops the last byte still
    // yields the first record and refuses the second as damaged.
    ByteBuilder two;
    two.append(bank(kRecorderId, 2, 128)).append(record).append(record);
    ByteBuilder chunkBank;
    chunkBank.append(bank(kRecorderId, 1, 128, "FBCh")).int32(3).zeros(3);
    ByteBuilder oldChunkBank;
    oldChunkBank.append(bank(kRecorderId, 1, 128, "FxCh")).int32(3).zeros(3);
    // Three bytes are announced and two are present. A chunk bank has no partial result, so it
    // stays at ProgramCount with `chunkBank` false.
    ByteBuilder chunkCut;
    chunkCut.append(bank(kRecorderId, 1, 128, "FBCh")).int32(3).zeros(2);
    ByteBuilder notBank;
    // 184 bytes, more than a whole header, so the magic is what gets it refused and not its
    // length.
    notBank.magic("XXXX").zeros(180);

    struct Case {
        const char* what;
        Bytes bytes;
        PresetTarget target;
        const char* refusal;
        BankReach reach;
        std::size_t records;
        bool chunkBank;
    } cases[] = {
        {"empty", {}, kRegular, kDamagedFile, BankReach::Header, 0, false},
        {"wrong magic", notBank.bytes, kRegular, kNotBankFile, BankReach::Header, 0, false},
        {"another plug-in", bank(kRecorderId + 1, 1, 128), kRegular, kNotForThisPlugin,
         BankReach::Header, 0, false},
        {"cut before the count", cut(bank(kRecorderId, 1, 128), 26), kRegular, kDamagedFile,
         BankReach::Header, 0, false},
        {"cut in the reserved bytes", bank(kRecorderId, 1, 100), kRegular, kDamagedFile,
         BankReach::ProgramCount, 0, false},
        {"negative count", bank(kRecorderId, -1, 128), kRegular, kDamagedFile,
         BankReach::ProgramCount, 0, false},
        {"no programs", bank(kRecorderId, 0, 128), kRegular, nullptr, BankReach::Programs, 0,
         false},
        {"two records", two.bytes, kRegular, nullptr, BankReach::Programs, 2, false},
        {"the second of three refused", threeWithSecondRefused.bytes, kRegular, kNotForThisPlugin,
         BankReach::Programs, 1, false},
        {"more programs than records", cut(two.bytes, two.bytes.size() - 1), kRegular, kDamagedFile,
         BankReach::Programs, 1, false},
        {"a chunk bank", chunkBank.bytes, kChunks, nullptr, BankReach::Programs, 0, true},
        {"an earlier rack's chunk bank", oldChunkBank.bytes, kChunks, nullptr, BankReach::Programs,
         0, true},
        {"a chunk bank for values", chunkBank.bytes, kRegular, kChunkBankForPlainPlugin,
         BankReach::ProgramCount, 0, false},
        {"a bank of values for chunks", two.bytes, kChunks, kPlainBankForChunkPlugin,
         BankReach::ProgramCount, 0, false},
        {"a chunk bank cut short", chunkCut.bytes, kChunks, kDamagedFile, BankReach::ProgramCount,
         0, false},
        {"a chunk preset", preset("CcnK", "FPCh", kRecorderId, 2, 2), kChunks, kPresetGivenAsBank,
         BankReach::Header, 0, false},
        {"a preset of values", record, kRegular, kPresetGivenAsBank, BankReach::Header, 0, false},
        {"a chunk preset for values", preset("CcnK", "FPCh", kRecorderId, 2, 2), kRegular,
         kChunkPresetForPlainPlugin, BankReach::Header, 0, false},
        {"another plug-in's preset", refused, kChunks, kPresetGivenAsBank, BankReach::Header, 0,
         false},
    };
    // The last row gives a preset with another plug-in's id: it is still named a preset, so the
    // kind of file is judged before the id.
    for (const Case& c : cases) {
        const ParsedBank parsed = parseBank(c.bytes.data(), c.bytes.size(), c.target);
        EXPECT_EQ(parsed.refusal == nullptr ? std::string("accepted") : parsed.refusal,
                  c.refusal == nullptr ? std::string("accepted") : c.refusal)
            << c.what;
        EXPECT_EQ(parsed.reach, c.reach) << c.what;
        EXPECT_EQ(parsed.records.size(), c.records) << c.what;
        EXPECT_EQ(parsed.chunkBank, c.chunkBank) << c.what;
    }
}

// A version 2 bank names the program it was saved on in the first four bytes of `future`; a
// version 1 bank names none, whatever those bytes hold.
TEST(PresetParsing, AVersionTwoBankNamesItsCurrentProgram) {
    // Program 0 is a real answer, so a bank that names no program gives -1 instead. The version 3
    // row shows that later versions are read like version 2.
    const struct {
        std::int32_t version;
        std::int32_t stored;
        std::int32_t expected;
    } rows[] = {{2, 3, 3}, {2, 0, 0}, {1, 3, -1}, {3, 5, 5}};
    for (const auto& row : rows) {
        ByteBuilder b;
        b.magic("CcnK").int32(0).magic("FBCh").int32(row.version).int32(kRecorderId).int32(1);
        // The stored program takes the first 4 of the 128 reserved bytes and 124 zeros fill the
        // rest, which puts the chunk size at offset 156 with two chunk bytes after it.
        b.int32(8).int32(row.stored).zeros(124).int32(2).zeros(2);
        const ParsedBank parsed = parseBank(b.bytes.data(), b.bytes.size(), kChunks);
        ASSERT_EQ(parsed.refusal, nullptr) << row.version;
        EXPECT_EQ(parsed.currentProgram, row.expected) << row.version << " " << row.stored;
    }
}

} // namespace
