// Reading a preset (.fxp) or bank (.fxb) file into a slot's plug-in, telling whether the file
// was accepted: its bytes are parsed first (PresetParsing.h), then applied to the slot.
// User-interface thread only; blocks on file input.
#pragma once

#include <cstdio>
#include <vector>

class VstPlug;
struct ParsedPreset;
struct ParsedBank;

// Read one preset record into the current program. On refusal shows the message under
// "Tarnwick Error" and returns false, the plug-in unchanged.
bool readPresetFile(VstPlug& plug, std::FILE* file);
// Read a bank into the plug-in's programs. On refusal shows the message and returns false;
// records before the refused one stay loaded, and the selected program is kept.
bool readBankFile(VstPlug& plug, std::FILE* file);

// The same two steps on what a parser made of the bytes: a refusal is shown as above, or, for
// a bank given a place for it, handed back there instead of shown.
bool applyPreset(VstPlug& plug, const ParsedPreset& parsed);
bool applyBank(VstPlug& plug, const ParsedBank& parsed, const char** refusal = nullptr);

// A bank kept as bytes inside another file (a rack setup), loaded into the slot. Returns the
// refusal text, null when the bank loaded whole; shows nothing.
const char* readBankBytes(VstPlug& plug, const std::vector<unsigned char>& bytes);
