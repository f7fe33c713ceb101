// Saving a rack into a setup and restoring it: every field comes back through the real slots,
// driver control and MIDI routing (fake driver, virtual ports, the project's plug-ins); what
// is missing is named in the log and the rest loads; a refused file changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/LiveControl.h"
#include "app/SetupCapture.h"
#include "app/SetupFiles.h"
#include "app/SetupRestore.h"
#include "audio/RackTestRig.h"
#include "catalogue/PlugCatalogue.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "midi/MidiTestSupport.h"
#include "midi/VirtualMidiInput.h"
#include "platform/ReplaceFile.h"
#include "presets/PresetTestSupport.h"
#include "presets/PresetWriting.h"
#include "setup/SetupText.h"
#include "setup/SetupTextSupport.h"
#include "support/RecorderLibrary.h"

namespace {

class SetupRack : public ::testing::Test {
  protected:
    RackTestRig rig;
    VirtualMidiInput midi{{{"Keys"}, {"Pads"}, {"Keys"}, {"Drums"}}};
    RigSlots plugs{rig};
    ScratchFolder folder;
    // The scanned plug-in folder tree a restore looks in for a moved library.
    PlugCatalogue scanned;

    void SetUp() override {
        rig.services.set.use(midi);
        FakeAsioConfig eight;
        eight.inputs = 8;
        eight.outputs = 8;
        rig.add(FakeAsioConfig(), "Other ASIO");
        rig.add(eight, "Fake ASIO");
    }
    void TearDown() override {
        rig.releaseDriver();
        closeMidiPorts(rig.rack, rig.live.midi, rig.services.set);
        // The rig outlives the slots: it must not find them again when it lets the rack go.
        plugs.release();
    }

    // The library of a slot saved in a folder that has since moved, known again by its file
    // name in the scanned plug-in folder tree.
    void catalogue(const std::string& path) {
        CatalogueEntry entry;
        entry.isFolder = 0;
        std::snprintf(entry.path, sizeof entry.path, "%s", path.c_str());
        scanned.entries.push_back(entry);
    }

    VstPlug& slot(int i) { return *plugs[i]; }
    const std::vector<std::string>& log() { return rig.view.log; }
    bool logHas(const std::string& line) {
        return std::find(log().begin(), log().end(), line) != log().end();
    }

    void chooseDriver(int index) {
        rig.view.driverSelection = index;
        changeDriver(rig.rack, rig.services.set);
    }
    void selectPorts(std::vector<bool> selected) {
        rig.view.midiList = std::move(selected);
        reconfigureMidi(rig.rack, rig.live.midi, rig.services.set);
    }
    void load(int i, const std::string& plugin) {
        ASSERT_TRUE(slot(i).loadPlugin(demoPluginPath(plugin).c_str())) << plugin;
    }

    // Every program's name and values, walked with audio stopped.
    static std::vector<std::string> programsOf(VstPlug& plug) {
        std::vector<std::string> programs;
        const VstInt32 current = plug.getProgram();
        for (VstInt32 p = 0; p < plug.getNumPrograms(); ++p) {
            plug.setProgram(p);
            char name[kProgramNameBytes] = {};
            plug.getProgramName(p, name);
            std::string entry = name;
            for (VstInt32 i = 0; i < plug.getNumParams(); ++i)
                entry += " " + std::to_string(plug.getParameter(i));
            programs.push_back(entry);
        }
        plug.setProgram(current);
        return programs;
    }

    // A rack with a regular and a chunk plug-in twice each, away from every default.
    void buildRack() {
        chooseDriver(1);
        rig.rack.chainInputPair[1] = 3;
        rig.rack.chainOutputPair[2] = 2;
        rig.rack.chainInputMuted[3] = 1;
        selectPorts({true, true, true, false}); // Keys, Pads, Keys

        load(0, "ZarnDelay");
        slot(0).setProgram(1);
        char renamed[] = "Long Echo";
        slot(0).setProgramName(1, renamed);
        slot(0).setParameter(0, 0.125f);
        slot(0).setProgram(2);
        slot(0).setParameter(1, 0.75f);
        slot(0).bypassed = true;

        load(4, "ZarnSynth");
        slot(4).setProgram(3);
        slot(4).setParameter(0, 0.3125f);
        selectMidiRoute(rig.rack, 4, 16 + 4); // Pads, channel 5

        load(9, "ZarnGain");
        slot(9).setParameter(0, 0.875f);
        selectMidiRoute(rig.rack, 9, 32 + 15); // the second Keys, channel 16

        load(15, "ZarnSynth");
        slot(15).setParameter(1, 0.0625f);
        selectMidiRoute(rig.rack, 15, 0);
    }
};

TEST_F(SetupRack, ARackSavedAndRestoredComesBackInEveryField) {
    buildRack();
    std::vector<std::string> programs[kSlotCount];
    for (int i : {0, 4, 9, 15})
        programs[i] = programsOf(slot(i));
    const RackSetup saved = throughSetupText(captureRack(rig.rack, rig.live, rig.services.set));
    EXPECT_EQ(saved.driverName, "Fake ASIO");
    EXPECT_EQ(saved.midiPorts, (std::vector<std::string>{"Keys", "Pads", "Keys"}));
    ASSERT_EQ(saved.slots.size(), 4u);

    // Another rack in between: other driver, ports, plug-ins and routing.
    chooseDriver(0);
    selectPorts({false, false, true, true});
    load(0, "ZarnGain");
    load(7, "ZarnDelay");
    slot(4).unloadPlugin();
    rig.rack.chainInputMuted[0] = 1;
    rig.view.log.clear();

    restoreRack(rig.rack, rig.live, rig.services.set, saved, scanned);

    EXPECT_EQ(rig.rack.driverIndex, 1);
    EXPECT_NE(rig.rack.asioDriver.driver(), nullptr);
    EXPECT_EQ(rig.view.driverSelection, 1);
    for (int k = 0; k < kChainCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rig.rack.chainInputPair[k].load(), k == 1 ? 3 : 0);
        EXPECT_EQ(rig.rack.chainOutputPair[k].load(), k == 2 ? 2 : 0);
        EXPECT_EQ(rig.rack.chainInputMuted[k].load(), k == 3 ? 1 : 0);
        EXPECT_EQ(rig.view.mutedShown[k], k == 3);
        EXPECT_EQ(rig.view.inputPairSelection[k], k == 1 ? 3 : 0);
    }
    EXPECT_EQ(rig.view.midiList, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(rig.rack.midiPortDevices, (std::vector<unsigned>{0, 1, 2}));

    struct Expected {
        int slot;
        const char* name;
        int program;
        bool bypassed;
        int selection;
    };
    const Expected expected[] = {{0, "ZarnDelay", 2, true, -1},
                                 {4, "ZarnSynth", 3, false, 20},
                                 {9, "ZarnGain", 0, false, 47},
                                 {15, "ZarnSynth", 0, false, 0}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name + std::string(" in slot ") + std::to_string(e.slot));
        VstPlug& plug = slot(e.slot);
        char name[kPathBytes] = {};
        deriveDisplayName(demoPluginPath(e.name).c_str(), name);
        EXPECT_STREQ(plug.displayName, name);
        EXPECT_EQ(plug.getProgram(), e.program);
        EXPECT_EQ(plug.bypassed.load(), e.bypassed);
        EXPECT_EQ(rig.rack.midiRoutes[e.slot].selection.load(), e.selection);
        EXPECT_EQ(rig.view.slotMidiSelection[e.slot], e.selection);
        EXPECT_EQ(programsOf(plug), programs[e.slot]);
    }
    EXPECT_EQ(slot(0).getParameter(1), 0.75f);
    EXPECT_EQ(slot(4).getParameter(0), 0.3125f);
    EXPECT_EQ(rig.rack.midiRoutes[4].channel.load(), 4);
    EXPECT_EQ(rig.rack.midiRoutes[4].port.load(), rig.rack.midiPortHandles[1]);
    for (int i : {1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14}) {
        EXPECT_EQ(slot(i).effect.load(), nullptr) << i;
        EXPECT_STREQ(slot(i).displayName, "") << i;
        EXPECT_EQ(rig.rack.midiRoutes[i].selection.load(), -1) << i;
    }
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_GE(rig.view.slotShown[i], 1) << i;
    // Nothing was missing, so the log holds no complaint.
    for (const std::string& line : log())
        EXPECT_NE(line.rfind("Setup:", 0), 0u) << line;
    for (const RecordedBox& box : rig.services.boxes.boxes())
        EXPECT_TRUE(box.title == "ASIO Status" || box.title == "ASIO format") << box.title;

    // Saved again, the restored rack gives the same setup, bank bytes and all.
    const RackSetup again = captureRack(rig.rack, rig.live, rig.services.set);
    EXPECT_EQ(writeSetupText(again), writeSetupText(saved));
}

// Zones, the scene control, learned controls and scenes are saved with the rack and come back
// with it, replacing whatever live control the rack had meanwhile.
TEST_F(SetupRack, LiveControlIsSavedAndRestoredWithTheRack) {
    buildRack();
    rig.live.midi.keyZones[4].set({48, 72, 12});
    selectControlRoute(rig.rack, 16 + 9); // Pads, channel 10
    addBinding(rig.live, MidiBinding{1, 1, 74, 4, 0, 0.25f, 0.5f, true});
    rig.live.scenes.put(5, captureScene(rig.rack, rig.live, "Lead"));
    const RackSetup saved = throughSetupText(captureRack(rig.rack, rig.live, rig.services.set));
    EXPECT_EQ(writeSetupText(saved).rfind("ZarnRackSetup 2", 0), 0u);

    rig.live.midi.keyZones[4].set({});
    rig.live.midi.keyZones[6].set({0, 10, 0});
    selectControlRoute(rig.rack, -1);
    removeSlotBindings(rig.live, 4);
    rig.live.scenes.clear();
    rig.live.scenes.put(9, Scene{});
    restoreRack(rig.rack, rig.live, rig.services.set, saved, scanned);

    EXPECT_EQ(rig.live.midi.keyZones[4].get(), (KeyZoneSetting{48, 72, 12}));
    EXPECT_EQ(rig.live.midi.keyZones[6].get(), KeyZoneSetting{});
    EXPECT_EQ(rig.rack.controlRoute.selection.load(), 16 + 9);
    EXPECT_EQ(rig.live.midi.midiBindings.list(),
              (std::vector<MidiBinding>{{1, 1, 74, 4, 0, 0.25f, 0.5f, true}}));
    EXPECT_EQ(rig.live.scenes.numbers(), (std::vector<int>{5}));
    EXPECT_EQ(rig.live.scenes.find(5)->slots[4].program, 3);
    EXPECT_EQ(rig.live.scenes.find(5)->slots[4].midiSelection, 16 + 4);
    EXPECT_EQ(rig.live.scenes.find(5)->slots[4].zone, (KeyZoneSetting{48, 72, 12}));
    EXPECT_TRUE(rig.live.scenes.find(5)->slots[0].bypassed);
}

// The tempo, the clock port, the tap control and a scene's tempo go round through the file; a
// scene recall sets its tempo, one without a tempo leaves it; a setup without a tempo loads into
// a rack with none.
TEST_F(SetupRack, TheTempoAndTheScenesTemposAreSavedRestoredAndRecalled) {
    buildRack();
    TransportRequests& transport = rig.rack.transport.requests;
    requestTempo(transport, {100.0, 4, 4});
    rig.live.scenes.put(1, captureScene(rig.rack, rig.live, "Slow"));
    requestTempo(transport, {150.0, 6, 8});
    rig.live.scenes.put(2, captureScene(rig.rack, rig.live, "Fast"));
    rig.live.midi.tempo.clockInput = 1;
    rig.live.midi.tempo.tapSource = packTapSource({TapSource::kNote, 0, 9, 36});
    const RackSetup saved = throughSetupText(captureRack(rig.rack, rig.live, rig.services.set));
    EXPECT_EQ(writeSetupText(saved).rfind("ZarnRackSetup 3", 0), 0u);

    transport.tempoOn = false;
    requestTempo(transport, {90.0, 3, 4});
    transport.tempoOn = false;
    rig.live.midi.tempo.clockInput = -1;
    rig.live.midi.tempo.tapSource = -1;
    restoreRack(rig.rack, rig.live, rig.services.set, saved, scanned);
    EXPECT_TRUE(transport.tempoOn.load());
    EXPECT_EQ(requestedTempo(transport), (TempoSetting{150.0, 6, 8}));
    EXPECT_EQ(rig.live.midi.tempo.clockInput.load(), 1);
    const TapSource tap = unpackTapSource(rig.live.midi.tempo.tapSource.load());
    EXPECT_EQ(tap.kind, TapSource::kNote);
    EXPECT_EQ(tap.channel, 9);
    EXPECT_EQ(tap.number, 36);

    ASSERT_TRUE(recallSceneNumber(rig.rack, rig.live, 1, nullptr));
    EXPECT_EQ(requestedTempo(transport), (TempoSetting{100.0, 4, 4}));
    Scene untimed = *rig.live.scenes.find(1);
    untimed.holdsTempo = false;
    rig.live.scenes.put(3, untimed);
    requestTempoBpm(transport, 133.0);
    ASSERT_TRUE(recallSceneNumber(rig.rack, rig.live, 3, nullptr));
    EXPECT_EQ(requestedTempo(transport).bpm, 133.0);

    RackSetup plain = saved;
    plain.tempo = SetupTempo{};
    plain.clockInput = -1;
    plain.tap = SetupTap{};
    for (SetupScene& scene : plain.scenes)
        scene.tempo = SetupTempo{};
    restoreRack(rig.rack, rig.live, rig.services.set, throughSetupText(plain), scanned);
    EXPECT_FALSE(transport.tempoOn.load());
    EXPECT_EQ(rig.live.midi.tempo.clockInput.load(), -1);
    EXPECT_EQ(rig.live.midi.tempo.tapSource.load(), -1);
}

TEST_F(SetupRack, WhatIsMissingIsLoggedOneLineEachAndTheRestLoads) {
    buildRack();
    RackSetup setup = captureRack(rig.rack, rig.live, rig.services.set);
    setup.driverName = "Gone ASIO";
    setup.midiPorts = {"Keys", "Gone Port", "Keys"}; // slot 4 listened to the second
    const std::string movedFrom =
        std::string("/no/such/folder/") + libraryFileName(demoPluginPath("ZarnDelay").c_str());
    setup.slots[0].path = movedFrom;
    catalogue(demoPluginPath("ZarnGain"));
    catalogue(demoPluginPath("ZarnDelay"));
    setup.slots[2].path = "/no/such/folder/Vanished.so";
    setup.slots[2].name = "Vanished";
    setup.slots[3].bank[19] ^= 0x55; // the bank's plug-in id: not this plug-in's
    rig.view.log.clear();
    rig.services.boxes.clear();

    restoreRack(rig.rack, rig.live, rig.services.set, setup, scanned);

    const std::vector<std::string> problems = {
        "Setup: ASIO driver \"Gone ASIO\" is not installed",
        "Setup: MIDI port \"Gone Port\" is not present",
        "Setup: slot 0 (" + setup.slots[0].name + ") was not found at " + movedFrom + "; loaded " +
            demoPluginPath("ZarnDelay"),
        "Setup: slot 4 (" + setup.slots[1].name +
            ") listens to no MIDI port: its port is not present",
        "Setup: slot 9 (Vanished) is empty: its plug-in was not found "
        "(/no/such/folder/Vanished.so)",
        "Setup: slot 15 (" + setup.slots[3].name + ") keeps the plug-in's own sound: " +
            "The effect file you tried to load is not for this plug-in.",
    };
    std::vector<std::string> logged;
    for (const std::string& line : log())
        if (line.rfind("Setup:", 0) == 0)
            logged.push_back(line);
    EXPECT_EQ(logged, problems);

    // No driver, the ports that are there, and every plug-in that could be found.
    EXPECT_EQ(rig.rack.driverIndex, -1);
    EXPECT_EQ(rig.rack.asioDriver.driver(), nullptr);
    EXPECT_EQ(rig.view.midiList, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(slot(0).getProgram(), 2);
    EXPECT_TRUE(slot(0).bypassed.load());
    EXPECT_EQ(slot(0).getParameter(1), 0.75f);
    EXPECT_EQ(slot(4).getProgram(), 3);
    EXPECT_EQ(slot(4).getParameter(0), 0.3125f);
    EXPECT_EQ(rig.rack.midiRoutes[4].selection.load(), -1);
    EXPECT_EQ(rig.rack.midiRoutes[9].selection.load(), -1);
    EXPECT_EQ(slot(9).effect.load(), nullptr);
    EXPECT_STREQ(slot(9).displayName, "");
    EXPECT_NE(slot(15).effect.load(), nullptr); // loaded, with its own sound
    EXPECT_NE(slot(15).getParameter(1), 0.0625f);
    EXPECT_EQ(rig.rack.midiRoutes[15].selection.load(), 0);
    // Reported in the log, not in boxes that would stop the load sixteen times.
    for (const RecordedBox& box : rig.services.boxes.boxes())
        ADD_FAILURE() << box.title << ": " << box.text;
}

struct DamagedFile {
    const char* what;
    std::string text; // written to the file; null path when empty
    std::string message;
};

TEST_F(SetupRack, ARefusedFileChangesNothingInTheRack) {
    buildRack();
    const std::string good = writeSetupText(captureRack(rig.rack, rig.live, rig.services.set));
    std::string newer = good;
    newer.replace(newer.find(" 1"), 2, " 7");
    // Cut where a slot's program line would begin: that line is the first one missing.
    const std::string cut = good.substr(0, good.find("program="));
    const std::vector<DamagedFile> cases = {
        {"missing file", "", kSetupNotOpened},
        {"a bank file", "CcnK\x01\x02", kNotASetup},
        {"newer", newer, kNewerSetup},
        {"cut short", cut,
         "The rack setup file is damaged or incomplete (line " +
             std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1) + ")."},
    };
    const RackSetup before = captureRack(rig.rack, rig.live, rig.services.set);
    const std::size_t logLength = log().size();
    for (const DamagedFile& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("rack.zrk");
        removeFile(path.c_str());
        if (!c.text.empty())
            writeWholeFile(path, Bytes(c.text.begin(), c.text.end()));
        rig.services.boxes.clear();
        EXPECT_FALSE(loadRackSetup(rig.rack, rig.live, rig.services.set, path.c_str(), scanned));
        const std::vector<RecordedBox> boxes = rig.services.boxes.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].title, kSetupErrorTitle);
        EXPECT_EQ(log().size(), logLength);
        EXPECT_EQ(writeSetupText(captureRack(rig.rack, rig.live, rig.services.set)),
                  writeSetupText(before));
    }
}

TEST_F(SetupRack, SavingReplacesTheFileWholeAndAFailedSaveKeepsTheOldOne) {
    buildRack();
    const std::string path = folder.file("rack.zrk");
    writeWholeFile(path, Bytes(5000, 'x'));
    ASSERT_TRUE(saveRackSetup(rig.rack, rig.live, rig.services.set, path.c_str()));
    const Bytes saved = readWholeFile(path);
    const std::string expected = writeSetupText(captureRack(rig.rack, rig.live, rig.services.set));
    EXPECT_EQ(std::string(saved.begin(), saved.end()), expected);
    EXPECT_EQ(log().back(), "Setup saved: " + path);
    EXPECT_FALSE(std::filesystem::exists(path + ".zarn-saving"));

    // A folder in the way of the file beside the target: nothing can be written.
    std::filesystem::create_directory(path + ".zarn-saving");
    EXPECT_FALSE(saveRackSetup(rig.rack, rig.live, rig.services.set, path.c_str()));
    EXPECT_EQ(rig.services.boxes.boxes().back(),
              (RecordedBox{kSetupNotWritten, kSetupErrorTitle, 0}));
    EXPECT_EQ(readWholeFile(path), saved);
}

// Loading while audio runs: the old rack's audio is stopped before any slot is emptied, and
// the restored rack plays again.
TEST_F(SetupRack, LoadingWhileAudioRunsStopsFirstAndStartsAgain) {
    buildRack();
    const std::string path = folder.file("rack.zrk");
    ASSERT_TRUE(saveRackSetup(rig.rack, rig.live, rig.services.set, path.c_str()));
    FakeAsioDriver* driver = rig.drivers.entries[1].driver;
    startAudio(rig.rack, rig.services.set);
    ASSERT_TRUE(rig.rack.audioRunning.load());
    driver->startCallbackThread();
    rig.view.log.clear();
    driver->clearCalls();

    ASSERT_TRUE(loadRackSetup(rig.rack, rig.live, rig.services.set, path.c_str(), scanned));

    EXPECT_TRUE(rig.rack.audioRunning.load());
    const std::vector<std::string> calls = driver->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "stop");
    EXPECT_EQ(calls.back(), "start");
    const auto at = [&](const std::string& line) {
        return std::find(log().begin(), log().end(), line) - log().begin();
    };
    EXPECT_LT(at("Loading setup: " + path), at("ASIO Stopped"));
    EXPECT_LT(at("ASIO Stopped"), at("MIDI config changing"));
    EXPECT_LT(at("MIDI config changing"), at("ASIO Started"));
    EXPECT_EQ(log().back().rfind("Setup loaded in ", 0), 0u) << log().back();
    driver->stopCallbackThread();
}

// Saving while audio runs is not heard: a regular bank's walk through the programs happens
// between two blocks, so every block the plug-in processes is on its current program; and the
// bank is the one a save with audio stopped writes. The fixture holds the walk inside its
// first parameter read for a while: a block that could run meanwhile would run there.
TEST_F(SetupRack, SavingWhileAudioRunsNeverProcessesABlockOnAnotherProgram) {
    RecorderLibrary recorder("eight_programs");
    ASSERT_TRUE(recorder.valid());
    chooseDriver(1);
    ASSERT_TRUE(slot(2).loadPlugin(recorder.path().c_str()));
    load(5, "ZarnDelay");
    slot(5).setProgram(1);
    slot(5).setParameter(2, 0.375f);
    slot(5).setProgram(3);
    slot(5).setParameter(0, 0.625f);
    slot(2).setProgram(5);
    startAudio(rig.rack, rig.services.set);
    FakeAsioDriver* driver = rig.drivers.entries[1].driver;
    recorder.resetLog();
    RecorderControl& control = recorder.control();
    control.hangEntered = 0;
    control.hangCall = kRecordGetParameter;

    std::atomic<bool> saved{false};
    RackSetup running;
    std::thread ui([&] {
        running = captureRack(rig.rack, rig.live, rig.services.set);
        saved = true;
    });
    std::thread audio([&] {
        for (long half = 0; !saved.load(); half ^= 1) {
            driver->fireBufferSwitch(half);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Let the held read last a while, then let it go.
    std::atomic<std::int32_t>& entered =
        *reinterpret_cast<std::atomic<std::int32_t>*>(&control.hangEntered);
    for (int i = 0; i < 5000 && entered.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(entered.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reinterpret_cast<std::atomic<std::int32_t>*>(&control.hangCall)->store(0);
    ui.join();
    audio.join();
    stopAudio(rig.rack);

    int program = 5, blocks = 0;
    std::vector<bool> visited(8, false);
    for (const RecorderCall& call : recorder.calls()) {
        if (call.kind == kRecordDispatcher && call.opcode == effSetProgram) {
            program = static_cast<int>(call.value);
            visited[static_cast<std::size_t>(program)] = true;
        }
        if (call.kind == kRecordProcessReplacing || call.kind == kRecordProcess) {
            ++blocks;
            EXPECT_EQ(program, 5) << "a block ran on program " << program;
        }
    }
    EXPECT_GE(blocks, 8); // one program between two blocks
    EXPECT_EQ(visited, std::vector<bool>(8, true));
    EXPECT_EQ(slot(2).getProgram(), 5);
    EXPECT_EQ(slot(5).getProgram(), 3);

    const RackSetup stopped = captureRack(rig.rack, rig.live, rig.services.set);
    ASSERT_EQ(running.slots.size(), 2u);
    ASSERT_EQ(stopped.slots.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(running.slots[i].name);
        EXPECT_EQ(running.slots[i].bank, stopped.slots[i].bank);
        std::vector<unsigned char> walked;
        ASSERT_TRUE(writeBankBytes(slot(running.slots[i].index), walked));
        EXPECT_EQ(running.slots[i].bank, walked);
    }
}

// A capture that no block takes up (the driver stopped calling back) is finished on the
// user-interface thread, complete.
TEST_F(SetupRack, ACaptureNoBlockTakesUpIsFinishedHere) {
    load(5, "ZarnDelay");
    slot(5).setProgram(2);
    slot(5).setParameter(1, 0.25f);
    CapturedPrograms programs;
    ASSERT_TRUE(slot(5).capturePrograms(programs, true));
    std::vector<unsigned char> captured, walked;
    ASSERT_TRUE(writeCapturedBankBytes(programs, captured));
    ASSERT_TRUE(writeBankBytes(slot(5), walked));
    EXPECT_EQ(captured, walked);
    EXPECT_EQ(slot(5).getProgram(), 2);
    load(6, "ZarnSynth"); // a chunk plug-in hands its bank over whole
    EXPECT_FALSE(slot(6).capturePrograms(programs, true));
}

} // namespace
