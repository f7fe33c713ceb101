// Reading preset and bank files into a slot's plug-in through its program and parameter
// operations. Each record is read whole and checked before the plug-in is changed at all.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/VstPlug.h"
#include "presets/FxFileStream.h"
#include "presets/FxFormat.h"
#include "presets/PresetReading.h"

namespace {

struct PresetRecord {
    char name[kPresetNameBytes + 1] = {};
    std::vector<float> values;
    std::vector<unsigned char> chunk;
};

float floatFromBigEndian(const unsigned char* b) {
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
        (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A plug-in may dereference the data pointer even for an empty chunk.
void* chunkData(std::vector<unsigned char>& chunk) {
    static unsigned char empty = 0;
    return chunk.empty() ? &empty : chunk.data();
}

// Reads and checks one preset record without changing anything. Null when the record is
// accepted, else the message that refuses it.
const char* readPresetRecord(VstPlug& plug, FxFileReader& in, PresetRecord& record) {
    VstInt32 magic, byteSize, fxMagic, version, fxID, fxVersion, numParams;
    if (!in.readInt32(magic))
        return kDamagedFile;
    if (magic != kChunkMagic)
        return kNotPresetFileFirst;
    if (!in.readInt32(byteSize) || !in.readInt32(fxMagic))
        return kDamagedFile;
    if (fxMagic != kPresetMagic)
        return kNotPresetFileSecond;
    if (!in.readInt32(version) || !in.readInt32(fxID))
        return kDamagedFile;
    if (fxID != plug.pluginId)
        return kNotForThisPlugin;
    if (!in.readInt32(fxVersion) || !in.readInt32(numParams) ||
        !in.readBytes(record.name, kPresetNameBytes))
        return kDamagedFile;
    record.name[kPresetNameBytes] = '\0';

    if (plug.usesChunks) {
        VstInt32 chunkSize;
        if (!in.readInt32(chunkSize) || !in.readBlock(chunkSize, record.chunk))
            return kDamagedFile;
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    if (numParams < 0 || !in.readBlock(static_cast<std::int64_t>(numParams) * 4, bytes))
        return kDamagedFile;
    record.values.resize(static_cast<std::size_t>(numParams));
    for (std::size_t i = 0; i < record.values.size(); ++i)
        record.values[i] = floatFromBigEndian(&bytes[4 * i]);
    return nullptr;
}

void applyPresetRecord(VstPlug& plug, PresetRecord& record) {
    plug.setProgramName(plug.getProgram(), record.name);
    if (plug.usesChunks) {
        plug.setChunk(kPresetSelector, static_cast<VstInt32>(record.chunk.size()),
                      chunkData(record.chunk));
    } else {
        for (std::size_t i = 0; i < record.values.size(); ++i)
            plug.setParameter(static_cast<VstInt32>(i), record.values[i]);
    }
    // The plug-in may name the program differently from the file; the cache follows it.
    plug.refreshCurrentProgramName();
}

bool refuse(const char* message) {
    reportPresetFileProblem(message);
    return false;
}

} // namespace

bool readPresetFile(VstPlug& plug, std::FILE* file) {
    FxFileReader in(file);
    PresetRecord record;
    if (const char* problem = readPresetRecord(plug, in, record))
        return refuse(problem);
    applyPresetRecord(plug, record);
    return true;
}

bool readBankFile(VstPlug& plug, std::FILE* file) {
    FxFileReader in(file);
    VstInt32 magic, byteSize, fxMagic, version, fxID, fxVersion, numPrograms;
    if (!in.readInt32(magic))
        return refuse(kDamagedFile);
    if (magic != kChunkMagic)
        return refuse(kNotBankFile);
    if (!in.readInt32(byteSize) || !in.readInt32(fxMagic) || !in.readInt32(version) ||
        !in.readInt32(fxID))
        return refuse(kDamagedFile);
    if (fxID != plug.pluginId)
        return refuse(kNotForThisPlugin);
    if (!in.readInt32(fxVersion) || !in.readInt32(numPrograms))
        return refuse(kDamagedFile);
    const VstInt32 saved = plug.getProgram();
    if (!in.skip(kBankFutureBytes))
        return refuse(kDamagedFile);

    if (plug.usesChunks) {
        VstInt32 chunkSize;
        std::vector<unsigned char> chunk;
        if (!in.readInt32(chunkSize) || !in.readBlock(chunkSize, chunk))
            return refuse(kDamagedFile);
        plug.setChunk(kBankSelector, static_cast<VstInt32>(chunk.size()), chunkData(chunk));
        plug.setProgram(saved);
        return true;
    }
    if (numPrograms < 0)
        return refuse(kDamagedFile);
    bool accepted = true;
    for (VstInt32 i = 0; i < numPrograms; ++i) {
        plug.setProgram(i);
        PresetRecord record;
        if (const char* problem = readPresetRecord(plug, in, record)) {
            // Reading on from the middle of a refused record would take its remaining fields
            // for new records: a box for every four bytes, and any record found again loaded
            // into the wrong program. So the first refusal ends the bank.
            accepted = refuse(problem);
            break;
        }
        applyPresetRecord(plug, record);
    }
    plug.setProgram(saved);
    return accepted;
}
