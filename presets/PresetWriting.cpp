// Writing a slot's current program as a preset record and all its programs as a bank,
// through the slot's program and parameter operations, big-endian as the formats lay it out.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/VstPlug.h"
#include "presets/FxFileWriter.h"
#include "presets/FxFormat.h"
#include "presets/PresetWriting.h"

namespace {

// The size fields are 32-bit; a plug-in that claims more wraps as the format would.
VstInt32 sizeField(std::int64_t size) {
    return static_cast<VstInt32>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(size)));
}

// A chunk the plug-in hands over; invalid when its size is negative or it has no bytes.
struct PluginChunk {
    VstInt32 size = 0;
    void* data = nullptr;
    bool valid() const { return size >= 0 && (size == 0 || data != nullptr); }
};

// The writers take the slot, or the programs captured from it (CapturedPrograms), through the
// same operations.
template <typename Source> PluginChunk takeChunk(Source& plug, unsigned char selector) {
    PluginChunk chunk;
    chunk.size = plug.getChunk(selector, &chunk.data);
    return chunk;
}

template <typename Source> VstInt32 parameterCount(Source& plug) {
    return std::max<VstInt32>(plug.getNumParams(), 0);
}

template <typename Source> bool valuesFit(Source& plug, bool bank) {
    if (plug.usesChunks)
        return true;
    const std::int64_t programs = bank ? std::max<VstInt32>(plug.getNumPrograms(), 0) : 1;
    return programs * static_cast<std::int64_t>(parameterCount(plug)) <= kMostStateValues;
}

template <typename Source> bool writePresetRecord(Source& plug, FxFileWriter& out) {
    if (!valuesFit(plug, false)) {
        out.fail();
        return false;
    }
    out.writeInt32(kChunkMagic);
    PluginChunk chunk;
    std::int64_t byteSize;
    if (plug.usesChunks) {
        chunk = takeChunk(plug, kPresetSelector);
        if (!chunk.valid())
            out.fail();
        byteSize = kPresetHeaderAfterSize + 4 + static_cast<std::int64_t>(chunk.size);
    } else {
        byteSize = kPresetHeaderAfterSize + 4 * static_cast<std::int64_t>(parameterCount(plug));
    }
    const VstInt32 numParams = parameterCount(plug);
    out.writeInt32(sizeField(byteSize));
    out.writeInt32(plug.usesChunks ? kChunkPresetMagic : kPresetMagic);
    out.writeInt32(kFormatVersion);
    out.writeInt32(plug.pluginId);
    out.writeInt32(plug.pluginVersion);
    out.writeInt32(numParams);

    // A name of 28 characters or more is written without its terminator.
    char name[2 * kProgramNameBytes] = {};
    plug.getProgramName(plug.getProgram(), name);
    out.writeBytes(name, kPresetNameBytes);

    if (plug.usesChunks) {
        out.writeInt32(chunk.size);
        out.writeBytes(chunk.data, static_cast<std::size_t>(chunk.valid() ? chunk.size : 0));
    } else {
        for (VstInt32 i = 0; i < numParams; ++i)
            out.writeFloat(plug.getParameter(i));
    }
    return out.ok();
}

template <typename Source> bool writeBank(Source& plug, FxFileWriter& out) {
    if (!valuesFit(plug, true)) {
        out.fail();
        return false;
    }
    out.writeInt32(kChunkMagic);
    PluginChunk chunk;
    std::int64_t byteSize;
    const VstInt32 numPrograms = std::max<VstInt32>(plug.getNumPrograms(), 0);
    if (plug.usesChunks) {
        chunk = takeChunk(plug, kBankSelector);
        if (!chunk.valid())
            out.fail();
        byteSize = static_cast<std::int64_t>(chunk.size) + kBankHeaderAfterSize + 4;
    } else {
        byteSize =
            static_cast<std::int64_t>(numPrograms) *
                (4 * static_cast<std::int64_t>(parameterCount(plug)) + kPresetRecordHeaderBytes) +
            kBankHeaderAfterSize;
    }
    out.writeInt32(sizeField(byteSize));
    out.writeInt32(plug.usesChunks ? kChunkBankMagic : kRegularBankMagic);
    out.writeInt32(kBankVersionWithProgram);
    out.writeInt32(plug.pluginId);
    out.writeInt32(plug.pluginVersion);
    out.writeInt32(numPrograms);
    // Version 2: the program the bank is saved on, then the rest of `future` zero.
    const VstInt32 saved = plug.getProgram();
    out.writeInt32(saved);
    out.writeZeros(kBankFutureBytes - 4);

    if (plug.usesChunks) {
        out.writeInt32(chunk.size);
        out.writeBytes(chunk.data, static_cast<std::size_t>(chunk.valid() ? chunk.size : 0));
    } else {
        for (VstInt32 i = 0; i < numPrograms && out.ok(); ++i) {
            plug.setProgram(i);
            writePresetRecord(plug, out);
        }
    }
    plug.setProgram(saved);
    return out.ok();
}

} // namespace

bool valuesFitEffectFile(VstPlug& plug, bool bank) {
    return valuesFit(plug, bank);
}

bool writePresetFile(VstPlug& plug, std::FILE* file) {
    FxFileWriter out(file);
    return writePresetRecord(plug, out);
}

bool writeBankFile(VstPlug& plug, std::FILE* file) {
    FxFileWriter out(file);
    return writeBank(plug, out);
}

bool writeBankBytes(VstPlug& plug, std::vector<unsigned char>& bytes) {
    bytes.clear();
    FxFileWriter out(bytes);
    return writeBank(plug, out);
}

bool writeCapturedBankBytes(CapturedPrograms& programs, std::vector<unsigned char>& bytes) {
    bytes.clear();
    FxFileWriter out(bytes);
    return writeBank(programs, out);
}
