// The fixed facts of the .fxp/.fxb formats: the magic codes, the header sizes and the
// messages a refused or unwritable file gets. Shared by the readers and the writers.
#pragma once

#include "host/vst2.h"

constexpr VstInt32 kChunkMagic = fourCharacters('C', 'c', 'n', 'K');
constexpr VstInt32 kPresetMagic = fourCharacters('F', 'x', 'C', 'k');
// Written for both kinds of bank; a bank's magic is never checked when reading.
constexpr VstInt32 kBankMagic = fourCharacters('F', 'x', 'C', 'h');
constexpr VstInt32 kFormatVersion = 1;
constexpr VstInt32 kFxVersion = 1;

constexpr int kPresetNameBytes = 28;
constexpr int kBankFutureBytes = 128;
// byteSize counts the record after its own field: 48 header bytes, then the values or the
// chunk size and the chunk.
constexpr int kPresetHeaderAfterSize = 48;
constexpr int kBankHeaderAfterSize = 148;
// The bytes of a preset record before its values: 56.
constexpr int kPresetRecordHeaderBytes = 8 + kPresetHeaderAfterSize;

constexpr unsigned char kPresetSelector = 1;
constexpr unsigned char kBankSelector = 0;

constexpr const char* kPresetErrorTitle = "Tarnwick Error";
constexpr const char* kNotPresetFileFirst =
    "The effect file you tried to load is not a valid VST Preset file (#1).";
constexpr const char* kNotPresetFileSecond =
    "The effect file you tried to load is not a valid VST Preset file (#2).";
constexpr const char* kNotForThisPlugin =
    "The effect file you tried to load is not for this plug-in.";
constexpr const char* kNotBankFile =
    "The effect file you tried to load is not a valid VST Bank file.";
constexpr const char* kDamagedFile = "The effect file you tried to load is damaged or incomplete.";
constexpr const char* kFileNotWritten = "The effect file could not be written.";

// UI thread. Shows one of the messages above under "Tarnwick Error" with an OK button.
void reportPresetFileProblem(const char* text);
