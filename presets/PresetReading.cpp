// Reading preset and bank files into a slot's plug-in: the file's bytes are parsed whole and
// checked before the plug-in is changed at all, then applied through the slot's program and
// parameter operations.
#include "presets/PresetReading.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/VstPlug.h"
#include "platform/Services.h"
#include "presets/FxFormat.h"
#include "presets/PresetParsing.h"

namespace {

// The rest of the file from its current position. The refusal when it could not be read
// (damaged) or does not fit in memory (too large), else null.
const char* readRestOfFile(std::FILE* file, std::vector<unsigned char>& bytes) {
    constexpr std::size_t kPieceBytes = 64 * 1024;
    try {
        for (;;) {
            const std::size_t have = bytes.size();
            bytes.resize(have + kPieceBytes);
            const std::size_t got = std::fread(bytes.data() + have, 1, kPieceBytes, file);
            bytes.resize(have + got);
            if (got < kPieceBytes)
                return std::ferror(file) == 0 ? nullptr : kDamagedFile;
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
        bytes.shrink_to_fit();
        return kFileTooLarge;
    }
}

// The file is left just after the last byte the parser used, as a reader that stops at the
// refused field leaves it (a stream that cannot seek stays at its end).
void leaveFileAt(std::FILE* file, long start, std::size_t used) {
    if (start >= 0)
        std::fseek(file, start + static_cast<long>(used), SEEK_SET);
}

PresetTarget targetOf(const VstPlug& plug) {
    PresetTarget target;
    target.pluginId = plug.pluginId;
    target.usesChunks = plug.usesChunks;
    return target;
}

// A plug-in may dereference the data pointer even for an empty chunk.
void* chunkData(const std::vector<unsigned char>& chunk) {
    static unsigned char empty = 0;
    return chunk.empty() ? &empty : const_cast<unsigned char*>(chunk.data());
}

void applyRecord(VstPlug& plug, const PresetRecord& record) {
    char name[sizeof record.name];
    std::memcpy(name, record.name, sizeof name); // the plug-in takes a writable text
    plug.setProgramName(plug.getProgram(), name);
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

bool refuse(const VstPlug& plug, const char* message) {
    reportPresetFileProblem(plug.platform().boxes(), message);
    return false;
}

// A version 2 bank ends on the program it was saved on, when the plug-in has it; any other
// on the program that was current before.
VstInt32 programToEndOn(VstPlug& plug, const ParsedBank& parsed, VstInt32 saved) {
    const VstInt32 stored = parsed.currentProgram;
    return stored >= 0 && stored < plug.getNumPrograms() ? stored : saved;
}

} // namespace

bool applyPreset(VstPlug& plug, const ParsedPreset& parsed) {
    if (parsed.refusal != nullptr)
        return refuse(plug, parsed.refusal);
    applyRecord(plug, parsed.record);
    return true;
}

bool applyBank(VstPlug& plug, const ParsedBank& parsed, const char** refusal) {
    // The refusal is shown, or handed back, at the point of the slot's calls where it arises.
    const auto refuseBank = [&plug, refusal](const char* message) {
        if (refusal != nullptr)
            *refusal = message;
        else
            reportPresetFileProblem(plug.platform().boxes(), message);
        return false;
    };
    if (parsed.reach == BankReach::Header)
        return refuseBank(parsed.refusal);
    const VstInt32 saved = plug.getProgram();
    if (parsed.reach == BankReach::ProgramCount)
        return refuseBank(parsed.refusal);
    if (parsed.chunkBank) {
        plug.setChunk(kBankSelector, static_cast<VstInt32>(parsed.chunk.size()),
                      chunkData(parsed.chunk));
        // The programs' names came in the chunk: the cache (the panel's list) follows them.
        plug.refreshProgramNames();
        plug.setProgram(programToEndOn(plug, parsed, saved));
        return true;
    }
    VstInt32 program = 0;
    for (const PresetRecord& record : parsed.records) {
        plug.setProgram(program++);
        applyRecord(plug, record);
    }
    bool accepted = true;
    if (parsed.refusal != nullptr) {
        plug.setProgram(program); // the program the refused record was read for
        accepted = refuseBank(parsed.refusal);
    }
    plug.setProgram(accepted ? programToEndOn(plug, parsed, saved) : saved);
    return accepted;
}

// The parsed record holds a copy of what the file declares (a chunk may be hundreds of
// megabytes): one that does not fit in memory beside the file's bytes is refused.
template <typename Parsed, typename Parse> bool parseWithin(Parsed& parsed, Parse parse) {
    try {
        parsed = parse();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The rest of the file, parsed and applied; the file is left just after what was read.
template <typename Parse, typename Apply>
bool readFromFile(VstPlug& plug, std::FILE* file, Parse parse, Apply apply) {
    const long start = std::ftell(file);
    std::vector<unsigned char> bytes;
    if (const char* refusal = readRestOfFile(file, bytes))
        return refuse(plug, refusal);
    decltype(parse(bytes.data(), bytes.size(), targetOf(plug))) parsed;
    if (!parseWithin(parsed, [&] { return parse(bytes.data(), bytes.size(), targetOf(plug)); }))
        return refuse(plug, kFileTooLarge);
    leaveFileAt(file, start, parsed.used);
    return apply(plug, parsed);
}

bool readPresetFile(VstPlug& plug, std::FILE* file) {
    return readFromFile(plug, file, parsePreset, [](VstPlug& p, const ParsedPreset& parsed) {
        return applyPreset(p, parsed);
    });
}

bool readBankFile(VstPlug& plug, std::FILE* file) {
    return readFromFile(plug, file, parseBank,
                        [](VstPlug& p, const ParsedBank& parsed) { return applyBank(p, parsed); });
}

const char* readBankBytes(VstPlug& plug, const std::vector<unsigned char>& bytes) {
    const ParsedBank parsed = parseBank(bytes.data(), bytes.size(), targetOf(plug));
    const char* refusal = nullptr;
    applyBank(plug, parsed, &refusal);
    return refusal;
}
