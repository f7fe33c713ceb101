// The fixed facts of the .fxp/.fxb formats: the magic codes, the header sizes and the
// messages a refused or unwritable file gets. Shared by the readers and the writers.
#pragma once

#include "host/vst2.h"

class MessageBoxes;

constexpr VstInt32 kChunkMagic = fourCharacters('C', 'c', 'n', 'K');
// The kinds of file as the rest of the VST world writes them: a preset of parameter values, a
// chunk preset, a bank of preset records and a chunk bank.
constexpr VstInt32 kPresetMagic = fourCharacters('F', 'x', 'C', 'k');
constexpr VstInt32 kChunkPresetMagic = fourCharacters('F', 'P', 'C', 'h');
constexpr VstInt32 kRegularBankMagic = fourCharacters('F', 'x', 'B', 'k');
constexpr VstInt32 kChunkBankMagic = fourCharacters('F', 'B', 'C', 'h');
// What earlier versions of the rack wrote for both kinds of bank (and "FxCk" for chunk presets
// too): still read, the slot's usesChunks telling the layout.
constexpr VstInt32 kOldBankMagic = fourCharacters('F', 'x', 'C', 'h');
constexpr VstInt32 kFormatVersion = 1;
// A bank of version 2 keeps its current program in the first four bytes of `future`.
constexpr VstInt32 kBankVersionWithProgram = 2;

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
// The file is of another kind than the plug-in takes, or than the button asked for.
constexpr const char* kChunkPresetForPlainPlugin =
    "The effect file you tried to load is a chunk preset (FPCh), but this plug-in does not "
    "take chunks.";
constexpr const char* kChunkBankForPlainPlugin =
    "The effect file you tried to load is a chunk bank (FBCh), but this plug-in does not take "
    "chunks.";
constexpr const char* kPlainBankForChunkPlugin =
    "The effect file you tried to load is a bank of parameter values (FxBk), but this plug-in "
    "keeps its programs as a chunk.";
constexpr const char* kBankGivenAsPreset =
    "The effect file you tried to load is a bank, not a preset: load it with the bank button.";
// Either kind of preset (FxCk, FPCh) given to the bank button.
constexpr const char* kPresetGivenAsBank =
    "The effect file you tried to load is a preset file: use the preset button.";
constexpr const char* kDamagedFile = "The effect file you tried to load is damaged or incomplete.";
constexpr const char* kFileNotWritten = "The effect file could not be written.";
constexpr const char* kFileTooLarge = "The effect file is too large to be loaded.";
// A save of more parameter values than any plug-in holds (0x7FFFFFFF parameters, say).
constexpr const char* kTooManyValuesToWrite =
    "The effect file could not be written: the plug-in declares more parameters than an effect "
    "file can hold.";

// UI thread. Shows one of the messages above under "Tarnwick Error" with an OK button, through
// `boxes` (the slot's own, plug.platform().boxes()).
void reportPresetFileProblem(MessageBoxes& boxes, const char* text);
