// Reading and writing .fxp preset and .fxb bank files for a slot's plug-in.
// (Being written: the readers and writers land with the preset file work.)
#include "host/VstPlug.h"

void VstPlug::loadPreset(std::FILE*) {}
void VstPlug::loadBank(std::FILE*) {}
void VstPlug::savePreset(std::FILE*) {}
void VstPlug::saveBank(std::FILE*) {}
