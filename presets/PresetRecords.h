// The preset and bank readers and writers behind the slot's four file operations, with
// results: a reader tells whether the file was accepted, a writer whether every byte was
// written. User-interface thread only; they block on file input and output.
#pragma once

#include <cstdio>

class VstPlug;

// Read one preset record into the current program. On refusal shows the message under
// "Tarnwick Error" and returns false, the plug-in unchanged.
bool readPresetFile(VstPlug& plug, std::FILE* file);
// Read a bank into the plug-in's programs. On refusal shows the message and returns false;
// records before the refused one stay loaded, and the selected program is kept.
bool readBankFile(VstPlug& plug, std::FILE* file);
// Write the current program as one preset record. Shows nothing; false when a write failed
// or the plug-in handed over no usable chunk.
bool writePresetFile(VstPlug& plug, std::FILE* file);
// Write every program as a bank, keeping the selected program. Shows nothing.
bool writeBankFile(VstPlug& plug, std::FILE* file);
