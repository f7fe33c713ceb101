// The preset and bank parsers: fields in file order, each checked before the next is read, and
// a size from the file refused before anything is allocated for it when the bytes do not hold it.
#include "presets/PresetParsing.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "presets/BigEndian.h"

namespace {

// Reads forward through the bytes; every read tells whether all of its bytes were there.
class ByteReader {
  public:
    ByteReader(const unsigned char* data, std::size_t size) : data_(data), left_(size) {}

    // The bytes of the reads that succeeded; a read that fails takes none.
    std::size_t used() const { return used_; }

    bool readInt32(VstInt32& value) {
        if (left_ < 4)
            return false;
        value = static_cast<VstInt32>(decodeBigEndian32(data_));
        advance(4);
        return true;
    }
    bool readBytes(void* out, std::size_t size) {
        if (left_ < size)
            return false;
        if (size != 0)
            std::memcpy(out, data_, size);
        advance(size);
        return true;
    }
    bool skip(std::size_t size) {
        if (left_ < size)
            return false;
        advance(size);
        return true;
    }
    // A block whose size came from the file: negative, or more than the bytes left, is refused.
    bool readBlock(std::int64_t size, std::vector<unsigned char>& bytes) {
        bytes.clear();
        if (size < 0 || static_cast<std::uint64_t>(size) > left_)
            return false;
        const std::size_t n = static_cast<std::size_t>(size);
        bytes.assign(data_, data_ + n);
        advance(n);
        return true;
    }
    bool readFloats(std::int64_t count, std::vector<float>& values) {
        values.clear();
        if (count < 0 || static_cast<std::uint64_t>(count) > left_ / 4)
            return false;
        values.resize(static_cast<std::size_t>(count));
        for (float& value : values) {
            value = decodeBigEndianFloat(data_);
            advance(4);
        }
        return true;
    }

  private:
    void advance(std::size_t n) {
        data_ += n;
        left_ -= n;
        used_ += n;
    }

    const unsigned char* data_;
    std::size_t left_;
    std::size_t used_ = 0;
};

// One preset record, alone in a preset file or one of a bank's.
const char* parseRecord(ByteReader& in, const PresetTarget& target, PresetRecord& record) {
    VstInt32 magic, byteSize, fxMagic, version, fxID, fxVersion, numParams;
    if (!in.readInt32(magic))
        return kDamagedFile;
    if (magic != kChunkMagic)
        return kNotPresetFileFirst;
    // byteSize is never relied on: writers put the length after it, 0 or the whole length.
    if (!in.readInt32(byteSize) || !in.readInt32(fxMagic))
        return kDamagedFile;
    // "FxCk" holds values, or a chunk in the files earlier versions of the rack wrote; "FPCh"
    // holds a chunk, which only a chunk plug-in takes.
    if (fxMagic == kChunkPresetMagic && !target.usesChunks)
        return kChunkPresetForPlainPlugin;
    if (fxMagic != kPresetMagic && fxMagic != kChunkPresetMagic)
        return kNotPresetFileSecond;
    if (!in.readInt32(version) || !in.readInt32(fxID))
        return kDamagedFile;
    if (fxID != target.pluginId)
        return kNotForThisPlugin;
    if (!in.readInt32(fxVersion) || !in.readInt32(numParams) ||
        !in.readBytes(record.name, kPresetNameBytes))
        return kDamagedFile;
    record.name[kPresetNameBytes] = '\0';

    if (target.usesChunks) {
        VstInt32 chunkSize;
        if (!in.readInt32(chunkSize) || !in.readBlock(chunkSize, record.chunk))
            return kDamagedFile;
        return nullptr;
    }
    if (!in.readFloats(numParams, record.values))
        return kDamagedFile;
    return nullptr;
}

ParsedBank refusedBank(ParsedBank bank, const ByteReader& in, const char* refusal) {
    bank.refusal = refusal;
    bank.used = in.used();
    return bank;
}

bool isBankMagic(VstInt32 magic) {
    return magic == kRegularBankMagic || magic == kChunkBankMagic || magic == kOldBankMagic;
}

// A bank's magic decides nothing, except where the file says plainly that it is of the kind
// the plug-in does not take.
const char* kindMismatch(VstInt32 fxMagic, const PresetTarget& target) {
    if (fxMagic == kChunkBankMagic && !target.usesChunks)
        return kChunkBankForPlainPlugin;
    if (fxMagic == kRegularBankMagic && target.usesChunks)
        return kPlainBankForChunkPlugin;
    return nullptr;
}

} // namespace

ParsedPreset parsePreset(const unsigned char* data, std::size_t size, const PresetTarget& target) {
    ByteReader in(data, size);
    ParsedPreset parsed;
    parsed.refusal = parseRecord(in, target, parsed.record);
    parsed.used = in.used();
    // A bank given to the preset button is told as such, not as an invalid preset.
    if (parsed.refusal == kNotPresetFileSecond && size >= 12 &&
        isBankMagic(static_cast<VstInt32>(decodeBigEndian32(data + 8))))
        parsed.refusal = kBankGivenAsPreset;
    return parsed;
}

ParsedBank parseBank(const unsigned char* data, std::size_t size, const PresetTarget& target) {
    ByteReader in(data, size);
    ParsedBank bank;
    VstInt32 magic, byteSize, fxMagic, version, fxID, fxVersion, numPrograms;
    if (!in.readInt32(magic))
        return refusedBank(std::move(bank), in, kDamagedFile);
    if (magic != kChunkMagic)
        return refusedBank(std::move(bank), in, kNotBankFile);
    // The slot's usesChunks tells the layout; the magic only refuses a plain mismatch, and a
    // preset, which read as a bank would be refused only as damaged further on.
    if (!in.readInt32(byteSize) || !in.readInt32(fxMagic))
        return refusedBank(std::move(bank), in, kDamagedFile);
    if (fxMagic == kChunkPresetMagic && !target.usesChunks)
        return refusedBank(std::move(bank), in, kChunkPresetForPlainPlugin);
    if (fxMagic == kPresetMagic || fxMagic == kChunkPresetMagic)
        return refusedBank(std::move(bank), in, kPresetGivenAsBank);
    if (!in.readInt32(version) || !in.readInt32(fxID))
        return refusedBank(std::move(bank), in, kDamagedFile);
    if (fxID != target.pluginId)
        return refusedBank(std::move(bank), in, kNotForThisPlugin);
    if (!in.readInt32(fxVersion) || !in.readInt32(numPrograms))
        return refusedBank(std::move(bank), in, kDamagedFile);
    bank.reach = BankReach::ProgramCount;
    if (const char* mismatch = kindMismatch(fxMagic, target))
        return refusedBank(std::move(bank), in, mismatch);
    VstInt32 currentProgram = 0;
    if (!in.readInt32(currentProgram) || !in.skip(kBankFutureBytes - 4))
        return refusedBank(std::move(bank), in, kDamagedFile);
    if (version >= kBankVersionWithProgram)
        bank.currentProgram = currentProgram;

    if (target.usesChunks) {
        VstInt32 chunkSize;
        if (!in.readInt32(chunkSize) || !in.readBlock(chunkSize, bank.chunk))
            return refusedBank(std::move(bank), in, kDamagedFile);
        bank.chunkBank = true;
        bank.reach = BankReach::Programs;
        bank.used = in.used();
        return bank;
    }
    if (numPrograms < 0)
        return refusedBank(std::move(bank), in, kDamagedFile);
    bank.reach = BankReach::Programs;
    for (VstInt32 i = 0; i < numPrograms; ++i) {
        PresetRecord record;
        // Reading on from the middle of a refused record would take its remaining fields for
        // new records: a box for every four bytes, and any record found again loaded into the
        // wrong program. So the first refusal ends the bank.
        if (const char* problem = parseRecord(in, target, record))
            return refusedBank(std::move(bank), in, problem);
        bank.records.push_back(std::move(record));
    }
    bank.used = in.used();
    return bank;
}
