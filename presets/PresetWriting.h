// Writing a slot's current program as a preset (.fxp) or all its programs as a bank (.fxb),
// telling whether every byte was written. User-interface thread only; blocks on file output.
#pragma once

#include <cstdio>
#include <vector>

class VstPlug;
struct CapturedPrograms;

// Write the current program as one preset record. Shows nothing; false when a write failed
// or the plug-in handed over no usable chunk.
bool writePresetFile(VstPlug& plug, std::FILE* file);
// Write every program as a bank, keeping the selected program. Shows nothing.
bool writeBankFile(VstPlug& plug, std::FILE* file);
// The bank saveBank would write, as bytes in memory (replacing `bytes`).
bool writeBankBytes(VstPlug& plug, std::vector<unsigned char>& bytes);
// The same bank from every program's values captured from the slot (VstPlug::capturePrograms),
// byte for byte what writeBankBytes gives for those values.
bool writeCapturedBankBytes(CapturedPrograms& programs, std::vector<unsigned char>& bytes);
