// Every program's parameter values of a slot's plug-in, taken for its bank while audio may
// run, and served to the bank writer with the slot's own program operations. A regular bank is
// read by selecting each program in turn; done on the audio thread between two of the slot's
// blocks, no block ever sounds a program other than the current one.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/vst2.h"

// Plain data, owned by the user-interface thread; during a capture the audio thread writes
// `values` alone, under the slot's capture hand-over (VstPlug::captureState).
struct CapturedPrograms {
    VstInt32 pluginId = 0;
    VstInt32 pluginVersion = 0;
    bool usesChunks = false; // a chunk plug-in hands over its bank whole: never captured
    VstInt32 programCount = 0;
    VstInt32 paramCount = 0;
    VstInt32 current = 0;           // the program the plug-in was on, and is left on
    std::vector<float> values;      // programCount x paramCount, program by program
    std::vector<std::string> names; // the slot's cached program names
    VstInt32 selected = 0;          // the writer's cursor (setProgram)

    // The bank writer's view, as the slot's operations of the same names.
    VstInt32 getNumPrograms() const { return programCount; }
    VstInt32 getNumParams() const { return paramCount; }
    VstInt32 getProgram() const { return selected; }
    void setProgram(VstInt32 program) {
        if (program >= 0 && program < programCount)
            selected = program;
    }
    void getProgramName(VstInt32 program, char* text) const {
        text[0] = '\0';
        if (program >= 0 && program < programCount)
            std::strcpy(text, names[static_cast<std::size_t>(program)].c_str());
    }
    float getParameter(VstInt32 index) const {
        if (index < 0 || index >= paramCount)
            return 0.0f;
        return values[static_cast<std::size_t>(selected) * static_cast<std::size_t>(paramCount) +
                      static_cast<std::size_t>(index)];
    }
    VstInt32 getChunk(unsigned char, void**) const { return 0; }
};
