// The slot's four preset and bank file operations on a file the caller has opened and
// positioned at its start; the caller closes it. User-interface thread only.
#include <cstdio>

#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "presets/FxFormat.h"
#include "presets/PresetReading.h"
#include "presets/PresetWriting.h"

void reportPresetFileProblem(MessageBoxes& boxes, const char* text) {
    boxes.show(text, kPresetErrorTitle, kBoxOk);
}

void VstPlug::loadPreset(std::FILE* file) {
    if (file != nullptr)
        readPresetFile(*this, file);
}

void VstPlug::loadBank(std::FILE* file) {
    if (file != nullptr)
        readBankFile(*this, file);
}

// Written bytes may sit in the stream's buffer; flushing here lets a full disk be reported
// while the caller still holds the file.
void VstPlug::savePreset(std::FILE* file) {
    if (file == nullptr)
        return;
    const bool written = writePresetFile(*this, file);
    if (std::fflush(file) != 0 || !written)
        reportPresetFileProblem(platform().boxes(), kFileNotWritten);
}

void VstPlug::saveBank(std::FILE* file) {
    if (file == nullptr)
        return;
    const bool written = writeBankFile(*this, file);
    if (std::fflush(file) != 0 || !written)
        reportPresetFileProblem(platform().boxes(), kFileNotWritten);
}
