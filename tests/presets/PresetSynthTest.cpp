// Presets and banks of the demo synth, whose whole state travels as a chunk: the files carry
// the synth's own chunk byte for byte, and every program comes back after a round trip.
#include "presets/PresetTestSupport.h"

namespace {

// Runs against the real demo plug-in, so there is no call log: results are read back through the
// slot's own operations.
class SynthPresets : public ::testing::Test {
  protected:
    TestServices testServices;
    ScratchFolder folder;
    VstPlug plug{testServices.set};

    void SetUp() override {
        const std::string path = demoPluginPath("ZarnSynth");
        ASSERT_NE(plug.loadPlugin(path.c_str()), 0) << path;
        // The tests rest on these conditions; a fatal failure here keeps the test body from
        // running.
        ASSERT_TRUE(plug.usesChunks);
        ASSERT_GE(plug.getNumPrograms(), 4);
        ASSERT_GE(plug.getNumParams(), 2);
    }
    void TearDown() override { plug.unloadPlugin(); }

    // A distinct value for each program and parameter, inside 0..1.
    static float valueFor(int program, int param) {
        // Programs are 0.1 apart and parameters add at most 0.045, so the ranges of neighbouring
        // programs do not overlap. Program 3, parameter 2 gives 0.05 + 0.3 + 0.01 = 0.36. The
        // remainders cap the result at 0.895, so program 9 starts again with program 0's values.
        return 0.05f + 0.1f * float(program % 9) + 0.005f * float(param % 10);
    }
    void fillPrograms() {
        for (int p = 0; p < plug.getNumPrograms(); ++p) {
            // setParameter acts on the current program, so the selection comes first. Afterwards
            // the last program is selected, and a test has to choose its own.
            plug.setProgram(p);
            for (int i = 0; i < plug.getNumParams(); ++i)
                plug.setParameter(i, valueFor(p, i));
            char name[kProgramNameBytes];
            std::snprintf(name, sizeof name, "Synth %d", p);
            plug.setProgramName(p, name);
        }
    }
    // Selector 1 asks for the current program, 0 for the whole bank. The bytes are copied out, so
    // the result does not depend on how long the plug-in keeps its buffer.
    Bytes chunkOf(unsigned char selector) {
        void* data = nullptr;
        const VstInt32 size = plug.getChunk(selector, &data);
        EXPECT_GT(size, 0);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return Bytes(bytes, bytes + size);
    }
    std::string cachedName(int program) {
        char name[kProgramNameBytes] = {};
        plug.getProgramName(program, name);
        return name;
    }
};

TEST_F(SynthPresets, FilesCarryTheSynthsChunkByteForByte) {
    fillPrograms();
    plug.setProgram(3);
    // Taken after program 3 is selected, because the preset chunk describes the program that is
    // current.
    const Bytes presetChunk = chunkOf(1);
    const Bytes bankChunk = chunkOf(0);
    ASSERT_EQ(std::memcmp(presetChunk.data(), "ZSyn", 4), 0);

    const Bytes preset =
        saveToBytes(folder.file("s.fxp"), [&](std::FILE* f) { plug.savePreset(f); });
    // As the rest of the VST world writes them: "FPCh" and "FBCh", the plug-in's own version as
    // fxVersion, and a version 2 bank with its current program.
    ASSERT_EQ(plug.effect.load()->version, 1000);
    ByteBuilder expectedPreset;
    // The header is 60 bytes with the chunk's length field; less the first 8 that makes 52 plus
    // the chunk.
    expectedPreset.magic("CcnK").int32(52 + int(presetChunk.size())).magic("FPCh").int32(1);
    expectedPreset.magic("ZSyn").int32(1000).int32(plug.getNumParams()).name28("Synth 3");
    expectedPreset.int32(int(presetChunk.size())).append(presetChunk);
    EXPECT_EQ(preset, expectedPreset.bytes);

    const Bytes bank = saveToBytes(folder.file("s.fxb"), [&](std::FILE* f) { plug.saveBank(f); });
    ByteBuilder expectedBank;
    // Here the header is 160 bytes: seven fields, the current program, 124 zeros and the chunk's
    // length. Less 8 that gives 152 plus the chunk.
    expectedBank.magic("CcnK").int32(152 + int(bankChunk.size())).magic("FBCh").int32(2);
    expectedBank.magic("ZSyn").int32(1000).int32(plug.getNumPrograms()).int32(3).zeros(124);
    expectedBank.int32(int(bankChunk.size())).append(bankChunk);
    EXPECT_EQ(bank, expectedBank.bytes);
    // Neither save may move the slot off program 3.
    EXPECT_EQ(plug.getProgram(), 3);
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

TEST_F(SynthPresets, PresetFromProgramThreeLoadsIntoTheCurrentProgram) {
    fillPrograms();
    plug.setProgram(3);
    const std::string path = folder.file("three.fxp");
    const Bytes file = saveToBytes(path, [&](std::FILE* f) { plug.savePreset(f); });

    // Program 1 holds values 0.2 below those of program 3, so the comparison cannot pass without
    // the load.
    plug.setProgram(1);
    runOnBytes(path, file, [&](std::FILE* f) { plug.loadPreset(f); });
    EXPECT_EQ(plug.getProgram(), 1);
    for (int i = 0; i < plug.getNumParams(); ++i)
        EXPECT_FLOAT_EQ(plug.getParameter(i), valueFor(3, i)) << i;
    EXPECT_EQ(cachedName(1), "Synth 3");
    // Program 0 stands for the programs the preset must not touch; a chunk sent as a whole bank
    // could have changed it.
    plug.setProgram(0);
    EXPECT_FLOAT_EQ(plug.getParameter(0), valueFor(0, 0)) << "other programs are untouched";
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

TEST_F(SynthPresets, BankRoundTripRestoresEveryProgramAndTheProgramItWasSavedOn) {
    fillPrograms();
    plug.setProgram(5);
    const std::string path = folder.file("all.fxb");
    const Bytes file = saveToBytes(path, [&](std::FILE* f) { plug.saveBank(f); });
    EXPECT_EQ(plug.getProgram(), 5);

    // valueFor gives at least 0.05, so a program left at zero cannot be mistaken for a restored
    // one.
    for (int p = 0; p < plug.getNumPrograms(); ++p) {
        plug.setProgram(p);
        for (int i = 0; i < plug.getNumParams(); ++i)
            plug.setParameter(i, 0.0f);
    }
    // Moves away from program 5, so that returning there is the work of the load.
    plug.setProgram(2);
    runOnBytes(path, file, [&](std::FILE* f) { plug.loadBank(f); });
    EXPECT_EQ(plug.getProgram(), 5) << "the bank was saved on program 5";
    for (int p = 0; p < plug.getNumPrograms(); ++p) {
        // Each program must be selected before its values can be read, so the check of the final
        // program has to stand before this loop.
        plug.setProgram(p);
        for (int i = 0; i < plug.getNumParams(); ++i)
            ASSERT_FLOAT_EQ(plug.getParameter(i), valueFor(p, i)) << p << " " << i;
    }
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

// The names live in the synth's chunk: after a bank the slot's list shows the bank's names,
// and a preset saved next carries the name the plug-in has.
TEST_F(SynthPresets, ABankBringsItsProgramNamesIntoTheSlotsList) {
    fillPrograms();
    plug.setProgram(2);
    const std::string path = folder.file("names.fxb");
    const Bytes file = saveToBytes(path, [&](std::FILE* f) { plug.saveBank(f); });
    // Renames the programs after saving, so the slot's list and the synth both hold names that the
    // bank has to replace.
    for (int p = 0; p < plug.getNumPrograms(); ++p) {
        char other[kProgramNameBytes] = "Other";
        plug.setProgramName(p, other);
    }
    runOnBytes(path, file, [&](std::FILE* f) { plug.loadBank(f); });
    EXPECT_EQ(plug.getProgram(), 2);
    for (int p = 0; p < plug.getNumPrograms(); ++p)
        EXPECT_EQ(cachedName(p), "Synth " + std::to_string(p)) << p;
    // A fresh save shows that the name reaches files too, and not just the list read above.
    const Bytes preset =
        saveToBytes(folder.file("after.fxp"), [&](std::FILE* f) { plug.savePreset(f); });
    // Makes sure the name field is there before it is read: it starts at byte 28, after seven
    // 4-byte fields, and is 28 bytes long.
    ASSERT_GE(preset.size(), 56u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&preset[28])), "Synth 2");
    EXPECT_TRUE(testServices.boxes.boxes().empty());
}

} // namespace
