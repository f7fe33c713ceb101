// Parsing preset (.fxp) and bank (.fxb) bytes into records, or into the text that refuses them,
// without touching a plug-in: what the slot then applies, and what the fuzzer runs alone.
// Any thread; allocates no more than the bytes themselves hold.
#pragma once

#include <cstddef>
#include <vector>

#include "host/vst2.h"
#include "presets/FxFormat.h"

// What the slot's plug-in takes: a file for another plug-in is refused, and a chunk-based
// plug-in reads a chunk where another reads parameter values.
struct PresetTarget {
    VstInt32 pluginId = 0;
    bool usesChunks = false;
};

// One program as a file holds it: its name (always terminated) and its values or its chunk.
struct PresetRecord {
    char name[kPresetNameBytes + 1] = {};
    std::vector<float> values;
    std::vector<unsigned char> chunk;
};

struct ParsedPreset {
    const char* refusal = nullptr; // null when the record is accepted
    std::size_t used = 0;          // the bytes read: up to the refused field, or the record
    PresetRecord record;
};

// How far a bank's bytes were read before it was accepted or refused, which tells the slot
// which of its steps to take (the order of the plug-in calls stays that of the reading).
enum class BankReach {
    Header,       // refused before the program count: nothing of the slot is touched
    ProgramCount, // refused after it: the slot's program was noted, nothing is applied
    Programs,     // the chunk or the records below are applied; a refusal ends the records
};

struct ParsedBank {
    const char* refusal = nullptr; // null when the whole bank is accepted
    std::size_t used = 0;          // the bytes read: up to the refused field, or the bank
    BankReach reach = BankReach::Header;
    bool chunkBank = false;
    // A bank of version 2: the program it was saved on, to select once it is loaded (-1 for a
    // version 1 bank, which ends on the program that was current).
    VstInt32 currentProgram = -1;
    std::vector<unsigned char> chunk; // a chunk-based plug-in's whole bank
    // The records before the first refused one (every record when accepted); a bank ends at
    // its first refused record, whose index is records.size().
    std::vector<PresetRecord> records;
};

ParsedPreset parsePreset(const unsigned char* data, std::size_t size, const PresetTarget& target);
ParsedBank parseBank(const unsigned char* data, std::size_t size, const PresetTarget& target);
