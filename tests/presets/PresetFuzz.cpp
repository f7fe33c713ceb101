// libFuzzer target: arbitrary bytes through the preset and bank parsers alone, for a regular
// and a chunk-based plug-in. Beyond not crashing: a refusal is one of the format's messages, an
// accepted record holds what its fields announce, and an accepted preset written out again
// parses to the same record, while any shorter cut of it is refused as damaged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "presets/BigEndian.h"
#include "presets/FxFormat.h"
#include "presets/PresetParsing.h"

namespace {

constexpr VstInt32 kFuzzPluginId = fourCharacters('Z', 'R', 'e', 'c');

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The texts are compared, not their addresses: each file may hold its own copy of a literal.
bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool knownRefusal(const char* text) {
    for (const char* known :
         {kDamagedFile, kNotPresetFileFirst, kNotPresetFileSecond, kNotForThisPlugin, kNotBankFile,
          kChunkPresetForPlainPlugin, kChunkBankForPlainPlugin, kPlainBankForChunkPlugin,
          kBankGivenAsPreset, kPresetGivenAsBank})
        if (sameText(text, known))
            return true;
    return false;
}

VstInt32 fieldAt(const std::uint8_t* data, std::size_t offset) {
    return static_cast<VstInt32>(decodeBigEndian32(data + offset));
}

void put(std::vector<unsigned char>& out, VstInt32 value) {
    unsigned char b[4];
    encodeBigEndian32(static_cast<std::uint32_t>(value), b);
    out.insert(out.end(), b, b + 4);
}

// The record as a preset file lays it out.
std::vector<unsigned char> presetBytes(const PresetRecord& record, const PresetTarget& target) {
    std::vector<unsigned char> out;
    put(out, kChunkMagic);
    put(out, 0); // byteSize is never checked
    put(out, target.usesChunks ? kChunkPresetMagic : kPresetMagic);
    put(out, kFormatVersion);
    put(out, target.pluginId);
    put(out, 0); // fxVersion, written 0 by some writers, is never checked
    put(out, static_cast<VstInt32>(record.values.size()));
    out.insert(out.end(), record.name, record.name + kPresetNameBytes);
    if (target.usesChunks) {
        put(out, static_cast<VstInt32>(record.chunk.size()));
        out.insert(out.end(), record.chunk.begin(), record.chunk.end());
    } else {
        for (float value : record.values) {
            unsigned char b[4];
            encodeBigEndianFloat(value, b);
            out.insert(out.end(), b, b + 4);
        }
    }
    return out;
}

bool sameRecord(const PresetRecord& a, const PresetRecord& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0 && a.chunk == b.chunk &&
           a.values.size() == b.values.size() &&
           (a.values.empty() ||
            std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0);
}

void fuzzPreset(const std::uint8_t* data, std::size_t size, const PresetTarget& target) {
    const ParsedPreset parsed = parsePreset(data, size, target);
    if (parsed.refusal != nullptr) {
        check(knownRefusal(parsed.refusal));
        return;
    }
    const PresetRecord& record = parsed.record;
    check(std::strlen(record.name) <= static_cast<std::size_t>(kPresetNameBytes));
    if (target.usesChunks)
        check(record.values.empty() &&
              record.chunk.size() == static_cast<std::size_t>(fieldAt(data, 56)));
    else
        check(record.chunk.empty() &&
              record.values.size() == static_cast<std::size_t>(fieldAt(data, 24)));

    const std::vector<unsigned char> again = presetBytes(record, target);
    const ParsedPreset reparsed = parsePreset(again.data(), again.size(), target);
    check(reparsed.refusal == nullptr && sameRecord(reparsed.record, record));
    const ParsedPreset cut = parsePreset(again.data(), again.size() - 1, target);
    check(sameText(cut.refusal, kDamagedFile));
}

void fuzzBank(const std::uint8_t* data, std::size_t size, const PresetTarget& target) {
    const ParsedBank parsed = parseBank(data, size, target);
    if (parsed.refusal != nullptr)
        check(knownRefusal(parsed.refusal));
    else
        check(parsed.reach == BankReach::Programs);
    check(parsed.chunkBank == (target.usesChunks && parsed.reach == BankReach::Programs));
    if (parsed.reach != BankReach::Programs) {
        check(parsed.records.empty() && parsed.chunk.empty());
        return;
    }
    // A version 2 bank names its program from the first bytes of `future`; others name none.
    check(parsed.currentProgram ==
          (fieldAt(data, 12) >= kBankVersionWithProgram ? fieldAt(data, 28) : -1));
    if (parsed.chunkBank)
        check(parsed.records.empty() &&
              parsed.chunk.size() == static_cast<std::size_t>(fieldAt(data, 156)));
    else if (parsed.refusal == nullptr)
        check(parsed.records.size() == static_cast<std::size_t>(fieldAt(data, 24)));
    else
        check(parsed.records.size() < static_cast<std::size_t>(fieldAt(data, 24)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (bool chunks : {false, true}) {
        PresetTarget target;
        target.pluginId = kFuzzPluginId;
        target.usesChunks = chunks;
        fuzzPreset(data, size, target);
        fuzzBank(data, size, target);
    }
    return 0;
}
