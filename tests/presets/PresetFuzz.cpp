// libFuzzer target: arbitrary bytes as a preset and as a bank file, read by a slot holding the
// call-recording plug-in (regular and chunk-based). Beyond not crashing, a refused preset
// must not have reached the plug-in, and what the slot then saves must load back cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/VstPlug.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/posix/PosixDynamicLibraries.h"
#include "plugins/fixtures/RecorderProtocol.h"

namespace {

class CountingBoxes final : public MessageBoxes {
  public:
    int shown = 0;
    int show(const char*, const char*, unsigned) override {
        ++shown;
        return kBoxResultOk;
    }
};

struct FuzzSlot {
    VstPlug plug;
    RecorderControl* control = nullptr;
    RecorderResetProc resetLog = nullptr;

    explicit FuzzSlot(const char* fixture) {
        const std::string path = std::string(ZARN_PLUGIN_DIR) + "/" + fixture + ".so";
        DynamicLibraries& libraries = posixDynamicLibraries();
        LibraryHandle library = libraries.load(path.c_str()); // kept for the process
        if (!library)
            std::abort();
        control = reinterpret_cast<RecorderControlProc>(
            libraries.findExport(library, kRecorderControlExport))();
        resetLog = reinterpret_cast<RecorderResetProc>(
            libraries.findExport(library, kRecorderResetLogExport));
        if (!plug.loadPlugin(path.c_str()))
            std::abort();
    }

    int changingCalls() const {
        int n = 0;
        for (int i = 0; i < control->callCount; ++i) {
            const RecorderCall& c = control->calls[i];
            n += c.kind == kRecordSetParameter ||
                 (c.kind == kRecordDispatcher &&
                  (c.opcode == effSetProgramName || c.opcode == effSetChunk));
        }
        return n;
    }
};

CountingBoxes boxes;

FuzzSlot& slot(int which) {
    static bool installed = [] {
        services().boxes = &boxes;
        services().libraries = &posixDynamicLibraries();
        return true;
    }();
    (void)installed;
    static FuzzSlot regular("recorder");
    static FuzzSlot chunks("recorder_chunks");
    return which == 0 ? regular : chunks;
}

// The bytes as a read-only, seekable file.
std::FILE* fileOf(const std::uint8_t* data, std::size_t size) {
    static unsigned char empty;
    return fmemopen(size ? const_cast<std::uint8_t*>(data) : &empty, size ? size : 1, "rb");
}

void loadAndCheck(FuzzSlot& s, const std::uint8_t* data, std::size_t size, bool bank) {
    std::FILE* file = fileOf(data, size);
    if (!file)
        return;
    if (size == 0)
        std::fgetc(file); // an empty file: nothing left to read
    s.resetLog();
    const int before = boxes.shown;
    bank ? s.plug.loadBank(file) : s.plug.loadPreset(file);
    std::fclose(file);
    if (!bank && boxes.shown != before && s.changingCalls() != 0)
        std::abort(); // a refused preset changed the plug-in

    // Whatever the slot holds now, it must write and read back without a refusal.
    static unsigned char saved[64 * 1024];
    std::FILE* out = fmemopen(saved, sizeof saved, "w+b");
    if (!out)
        return;
    bank ? s.plug.saveBank(out) : s.plug.savePreset(out);
    std::rewind(out);
    const int beforeReload = boxes.shown;
    bank ? s.plug.loadBank(out) : s.plug.loadPreset(out);
    std::fclose(out);
    if (boxes.shown != beforeReload)
        std::abort(); // the slot refused its own file
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int which = 0; which < 2; ++which) {
        FuzzSlot& s = slot(which);
        loadAndCheck(s, data, size, false);
        loadAndCheck(s, data, size, true);
    }
    return 0;
}
