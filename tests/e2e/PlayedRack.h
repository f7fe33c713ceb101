// The rack the MIDI-played end-to-end tests start: ZarnSynth alone in the plug-in folder and
// the virtual driver set up to record it (needs the e2e targets' folder definitions).
#pragma once

#include <windows.h>

#include <string>

#include "support/Utf8Calls.h"
#include "tests/e2e/RackUnderTest.h"
#include "tests/e2e/WindowDriving.h"

namespace e2e {

// Buffers of this many frames for a rack played from MIDI (the rack plays the driver's
// smallest): the driver gives up a stall only past eight of them (370 ms), so a busy machine
// delays a phrase's audio rather than cutting it short.
constexpr long kPlayedRackBlock = 2048;

// A work folder whose plug-in folder holds ZarnSynth alone, and the virtual driver registered
// with its settings under `asioKey`: 2 inputs of silence, 4 outputs recorded to `wav`, buffers
// of kPlayedRackBlock frames. False if the plug-in could not be copied.
inline bool prepareSynthRack(const std::string& workDir, const char* asioKey,
                             const std::string& wav) {
    createDirectoryUtf8(workDir.c_str(), nullptr);
    deleteFileUtf8(wav.c_str());
    const std::string folder = workDir + "\\plugins";
    createDirectoryUtf8(folder.c_str(), nullptr);
    if (!copyFileUtf8((std::string(ZARN_DEMO_PLUGIN_DIR) + "\\ZarnSynth.dll").c_str(),
                      (folder + "\\ZarnSynth.dll").c_str(), FALSE))
        return false;
    setText(HKEY_LOCAL_MACHINE, "software\\Quillon", "Zarn.VstPath", folder);

    registerServer(std::string(ZARN_BIN_DIR) + "\\ZarnVirtualAsio.dll");
    setNumber(asioKey, "InputChannels", 2);
    setNumber(asioKey, "OutputChannels", 4);
    setNumber(asioKey, "MinBufferSize", static_cast<DWORD>(kPlayedRackBlock));
    setNumber(asioKey, "PreferredBufferSize", static_cast<DWORD>(kPlayedRackBlock));
    setText(HKEY_LOCAL_MACHINE, asioKey, "InputSource", "silence");
    setText(HKEY_LOCAL_MACHINE, asioKey, "OutputWavPath", wav);
    SetEnvironmentVariableA("ZARN_VIRTUAL_ASIO_KEY", asioKey);
    return true;
}

} // namespace e2e
