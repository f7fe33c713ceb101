// The rack of the audio benchmarks: sixteen slots (empty, or each holding one plug-in, with
// notes held on instruments) and the fake driver set up and started with 8 in / 8 out Int32LSB
// channels, the chains choosing parallel work as the rack's mode says; a rack record and a
// service set of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/DriverControl.h"
#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "support/FakeAsioDriver.h"
#include "support/FakeRackView.h"
#include "support/TestServices.h"

struct BenchRackSetup {
    long frames = 64;
    std::string plugin;   // a demo plug-in's name; empty leaves every slot empty
    int notesPerSlot = 0; // notes held in every slot, from middle C up in fifths
    ParallelMode mode = ParallelMode::off;
    bool chainsOnOwnPairs = true; // else every chain on input and output pair 0
};

class BenchRack {
  public:
    explicit BenchRack(const BenchRackSetup& setup) {
        rack.view = &view_;
        for (int s = 0; s < kSlotCount; ++s) {
            plugs_[s] = std::make_unique<VstPlug>(services_.set, windows_);
            plugs_[s]->slotIndex = s;
            rack.slotPlugs[s] = plugs_[s].get();
            if (!setup.plugin.empty() &&
                plugs_[s]->loadPlugin(demoPluginPath(setup.plugin).c_str()) == 0)
                loaded_ = false;
        }
        for (int k = 0; k < kChainCount; ++k) {
            rack.chainInputPair[k] = setup.chainsOnOwnPairs ? k : 0;
            rack.chainOutputPair[k] = setup.chainsOnOwnPairs ? k : 0;
            rack.chainInputMuted[k] = 0;
        }
        rack.parallelChains = setup.mode;
        FakeAsioConfig c;
        c.inputs = c.outputs = 8;
        c.inputType = c.outputType = ASIOSTInt32LSB;
        c.minimumSize = setup.frames;
        driver_ = std::make_unique<FakeAsioDriver>(c);
        list_.add("Bench", driver_.get());
        rack.asioMaster = &list_;
        view_.driverSelection = 0;
        changeDriver(rack, services_.set);
        startAudio(rack, services_.set);
        std::vector<std::int32_t> input(static_cast<std::size_t>(setup.frames));
        for (std::size_t n = 0; n < input.size(); ++n)
            input[n] = static_cast<std::int32_t>((n * 40503) % 1000000 * 1000);
        for (long ch = 0; ch < 8; ++ch)
            for (int h = 0; h < 2; ++h)
                driver_->setInput(ch, h, input);
        for (auto& plug : plugs_)
            for (int v = 0; v < setup.notesPerSlot; ++v)
                plug->midiMessage(0x90, static_cast<unsigned char>(60 + 7 * v), 100, 0);
    }
    // The slots go while the services they were made with still stand.
    ~BenchRack() {
        stopAudio(rack);
        tearDownDriver(rack);
        unbindBufferSwitch();
        removePlugs();
        for (auto& plug : plugs_)
            plug.reset();
    }
    BenchRack(const BenchRack&) = delete;
    BenchRack& operator=(const BenchRack&) = delete;

    bool loaded() const { return loaded_; }
    FakeAsioDriver& driver() { return *driver_; }
    void removePlugs() {
        for (VstPlug*& plug : rack.slotPlugs)
            plug = nullptr;
    }

  private:
    TestServices services_;
    SlotWindows windows_; // no editor host or plug-in menu
    FakeRackView view_;
    FakeAsioDriverList list_;
    std::unique_ptr<FakeAsioDriver> driver_;
    std::unique_ptr<RackState> record_ = std::make_unique<RackState>();

  public:
    // The bench's own rack record.
    RackState& rack = *record_;

  private:
    std::unique_ptr<VstPlug> plugs_[kSlotCount];
    bool loaded_ = true;
};
