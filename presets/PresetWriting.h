// Writing a slot's current program as a preset (.fxp) or all its programs as a bank (.fxb),
// telling whether every byte was written. User-interface thread only; blocks on file output.
#pragma once

#include <cstdio>
#include <vector>

class VstPlug;
struct CapturedPrograms;

// Whether a save of the slot's values fits an effect file: a plug-in of parameter values
// declares at most the parameters and programs whose values a real one can hold (in all
// kMostStateValues); a chunk plug-in hands over bytes it really holds, and always fits.
// Every writer below refuses, before it writes anything, what does not fit.
bool valuesFitEffectFile(VstPlug& plug, bool bank);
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
