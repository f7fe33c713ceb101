// Real third-party plug-ins in the rack's own slot: every VST 2 library of the plug-in folders
// Debian's packages install is loaded, played with a note and a tone for a few blocks at 48 kHz
// (every output sample finite), saved and restored as a preset and as a bank, and unloaded, with
// no message and no fault. One line per plug-in goes to the output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/VstPlug.h"
#include "platform/posix/PosixFaultGuard.h"
#include "presets/PresetFileByPath.h"
#include "support/TestServices.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kBlocks = 40;

// The plug-in libraries of each folder, by name.
std::vector<std::string> pluginFiles() {
    std::vector<std::string> files;
    std::stringstream folders(ZARN_SYSTEM_VST_DIRS);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            continue;
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            files.push_back(folder + "/" + name);
    }
    return files;
}

// The library the LSP plug-ins share lies beside them and is no plug-in: it exports no entry,
// and the slot must refuse it as such.
bool isSharedCore(const std::string& path) {
    return path.find("/lsp-plugins-vst2-") != std::string::npos;
}

struct Outcome {
    bool loaded = false;
    bool finite = true;
    bool sounded = false;
    bool presetsRestored = false;
    std::string line;
};

// Runs blocks of a 220 Hz tone (a note for instruments) and looks at every output sample.
void play(VstPlug& plug, Outcome& outcome) {
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    plug.midiMessage(0x90, 57, 100, 0);
    for (int b = 0; b < kBlocks; ++b) {
        for (int n = 0; n < kBlock; ++n)
            left[std::size_t(n)] = right[std::size_t(n)] =
                0.25f * std::sin(2.0f * 3.14159265f * 220.0f * float(b * kBlock + n) / kRate);
        plug.processBlock(channels, channels, kBlock);
        for (int n = 0; n < kBlock; ++n) {
            const float l = left[std::size_t(n)], r = right[std::size_t(n)];
            outcome.finite = outcome.finite && std::isfinite(l) && std::isfinite(r);
            outcome.sounded = outcome.sounded || l != 0.0f || r != 0.0f;
        }
    }
    plug.midiMessage(0x80, 57, 0, 0);
}

// One name per process: the trees' test runs (and other checkouts) may run this at once.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "zarn-compat-" + std::to_string(getpid()) + "-" + name;
}

bool roundTrip(VstPlug& plug, bool bank, RecordingMessageBoxes& boxes) {
    const std::string path = tempPath(bank ? "bank.fxb" : "preset.fxp");
    const bool saved = savePresetFile(plug, path.c_str(), bank);
    const bool opened = saved && loadPresetFile(plug, path.c_str(), bank);
    std::remove(path.c_str());
    return saved && opened && boxes.boxes().empty();
}

Outcome tryPlugin(const std::string& path, TestServices& services) {
    Outcome outcome;
    VstPlug plug{services.set};
    outcome.loaded = plug.loadPlugin(path.c_str()) == 1 && services.boxes.boxes().empty();
    if (!outcome.loaded) {
        outcome.line = "refused";
        for (const RecordedBox& box : services.boxes.boxes())
            outcome.line += " \"" + box.text + "\"";
        return outcome;
    }
    plug.prepareAudio(kRate, kBlock);
    play(plug, outcome);
    const bool preset = roundTrip(plug, false, services.boxes);
    const bool bank = roundTrip(plug, true, services.boxes);
    outcome.presetsRestored = preset && bank;
    plug.audioStopped();
    const AEffect* effect = plug.effect.load();
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d in, %d out, %d programs, %d parameters%s, version %d: %s%s, preset %s, "
                  "bank %s%s",
                  effect->numInputs, effect->numOutputs, plug.getNumPrograms(), plug.getNumParams(),
                  plug.usesChunks ? ", chunks" : "", effect->version,
                  outcome.finite ? "finite output" : "NON-FINITE OUTPUT",
                  outcome.sounded ? "" : " (silent)", preset ? "ok" : "FAILED",
                  bank ? "ok" : "FAILED", plug.crashed() ? ", CRASHED" : "");
    outcome.line = text;
    outcome.finite = outcome.finite && !plug.crashed();
    EXPECT_TRUE(plug.unloadPlugin());
    return outcome;
}

TEST(RealPlugins, EachInstalledPluginLoadsPlaysRoundTripsItsStateAndUnloads) {
    const std::vector<std::string> files = pluginFiles();
    ASSERT_FALSE(files.empty()) << "no plug-ins in " << ZARN_SYSTEM_VST_DIRS
                                << ": scripts/setup installs them";
    TestServices testServices;
    testServices.set.use(posixFaultGuard());
    int loaded = 0, plugins = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        testServices.boxes.clear();
        const Outcome outcome = tryPlugin(file, testServices);
        std::printf("%-60s %s\n", file.c_str(), outcome.line.c_str());
        std::fflush(stdout);
        if (isSharedCore(file)) {
            EXPECT_FALSE(outcome.loaded);
            EXPECT_EQ(outcome.line, "refused \"Not a valid VST plug-in (bad entry point)\"");
            continue;
        }
        ++plugins;
        EXPECT_TRUE(outcome.loaded);
        EXPECT_TRUE(outcome.finite);
        EXPECT_TRUE(outcome.presetsRestored);
        loaded += outcome.loaded;
    }
    std::printf("%d of %d plug-ins loaded\n", loaded, plugins);
}

} // namespace
