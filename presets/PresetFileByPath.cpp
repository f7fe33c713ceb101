// Preset and bank files by path: reading in place, writing to a file beside the target that
// replaces the target only after every byte has reached the disk.
#include "presets/PresetFileByPath.h"

#include <cstdio>
#include <string>

#include "host/VstPlug.h"
#include "platform/ReplaceFile.h"
#include "platform/Services.h"
#include "presets/FxFormat.h"
#include "presets/PresetWriting.h"

namespace {

// Beside the target, so the final rename stays on one volume.
std::string savingPathFor(const char* path) {
    return std::string(path) + ".zarn-saving";
}

} // namespace

bool loadPresetFile(VstPlug& plug, const char* path, bool bank) {
    if (path == nullptr)
        return false;
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr)
        return false;
    if (bank)
        plug.loadBank(file);
    else
        plug.loadPreset(file);
    std::fclose(file);
    return true;
}

bool savePresetFile(VstPlug& plug, const char* path, bool bank) {
    if (path == nullptr || *path == '\0') {
        reportPresetFileProblem(plug.platform().boxes(), kFileNotWritten);
        return false;
    }
    // Refused before a file is made: the earlier one stays, and no window waits on a write of
    // gigabytes.
    if (!valuesFitEffectFile(plug, bank)) {
        reportPresetFileProblem(plug.platform().boxes(), kTooManyValuesToWrite);
        return false;
    }
    const std::string saving = savingPathFor(path);
    std::FILE* file = openFile(saving.c_str(), "wb");
    if (file == nullptr) {
        reportPresetFileProblem(plug.platform().boxes(), kFileNotWritten);
        return false;
    }
    bool complete = bank ? writeBankFile(plug, file) : writePresetFile(plug, file);
    complete = flushFileToDisk(file) && complete;
    complete = std::fclose(file) == 0 && complete;
    // A plug-in that crashed while it was asked for its state gave none: what was written is
    // not its state.
    complete = complete && !plug.crashed();
    complete = complete && replaceFile(saving.c_str(), path);
    if (!complete) {
        removeFile(saving.c_str());
        reportPresetFileProblem(plug.platform().boxes(), kFileNotWritten);
    }
    return true;
}
