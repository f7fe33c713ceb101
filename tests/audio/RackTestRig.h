// The set-up shared by the audio tests: a service set and slot window parts of its own
// (recording boxes; no editor host or plug-in menu), a rack-window double, a list of fake
// drivers and a fresh rack record, for the life of the rig.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/LiveControl.h"
#include "audio/DriverControl.h"
#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "support/FakeAsioDriver.h"
#include "support/FakeRackView.h"
#include "support/TestServices.h"

class RackTestRig {
  public:
    TestServices services;
    // The window parts the rig's slots hand editor and menu requests to: none unless a test
    // sets one.
    SlotWindows windows;
    FakeRackView view;
    FakeAsioDriverList drivers;

  private:
    std::unique_ptr<RackState> record_ = std::make_unique<RackState>();

  public:
    // This test's own rack record, fresh: nothing carries over from another test.
    RackState& rack = *record_;
    // The rack's own live control (zones, notes, bindings, learn, scenes), fresh as well.
    LiveControl live;

    RackTestRig() {
        rack.view = &view;
        rack.asioMaster = &drivers;
        bindMidiInput(rack, live.midi);
    }
    ~RackTestRig() {
        releaseDriver();
        unbindBufferSwitch();
        unbindMidiInput();
    }
    RackTestRig(const RackTestRig&) = delete;
    RackTestRig& operator=(const RackTestRig&) = delete;

    // Stops the audio if it runs and releases the driver if one is in use. Blocks while the
    // driver stops.
    void releaseDriver() {
        if (rack.audioRunning.load())
            stopAudio(rack);
        if (rack.driverIndex >= 0 || rack.asioDriver)
            tearDownDriver(rack);
    }

    // Adds a driver to the list; the rig owns it, so it outlives the rig's own tear-down.
    FakeAsioDriver& add(const FakeAsioConfig& config, const std::string& name = "Fake ASIO") {
        owned_.push_back(std::make_unique<FakeAsioDriver>(config));
        drivers.add(name, owned_.back().get());
        return *owned_.back();
    }
    // Adds a driver, selects it in the rack window and changes to it.
    FakeAsioDriver& choose(const FakeAsioConfig& config, const std::string& name = "Fake ASIO") {
        FakeAsioDriver& driver = add(config, name);
        view.driverSelection = drivers.count() - 1;
        changeDriver(rack, services.set);
        return driver;
    }

  private:
    std::vector<std::unique_ptr<FakeAsioDriver>> owned_;
};

// Sixteen empty slots made with a rig's services and windows, each in the rig's rack at its own
// index. Declared after the rig, they go while its services still stand (unloading releases
// libraries through them); they stop the audio first and leave the rack before they are freed.
class RigSlots {
  public:
    explicit RigSlots(RackTestRig& rig) : rig_(rig) { renew(); }
    ~RigSlots() { release(); }
    RigSlots(const RigSlots&) = delete;
    RigSlots& operator=(const RigSlots&) = delete;

    VstPlug* operator[](int slot) const { return plugs_[slot].get(); }
    const std::unique_ptr<VstPlug>* begin() const { return plugs_; }
    const std::unique_ptr<VstPlug>* end() const { return plugs_ + kSlotCount; }

    // A slot of a kind of its own (made with the rig's services and windows) in place of slot
    // `slot`.
    template <typename Slot> Slot& replace(int slot) {
        auto plug = std::make_unique<Slot>(rig_.services.set, rig_.windows);
        Slot& made = *plug;
        made.slotIndex = slot;
        rig_.rack.slotPlugs[slot] = &made;
        plugs_[slot] = std::move(plug);
        return made;
    }

    // Fresh empty slots in place of the present ones.
    void renew() {
        release();
        for (int s = 0; s < kSlotCount; ++s) {
            plugs_[s] = std::make_unique<VstPlug>(rig_.services.set, rig_.windows);
            plugs_[s]->slotIndex = s;
            rig_.rack.slotPlugs[s] = plugs_[s].get();
        }
    }
    // Stops the audio if it runs, takes the slots out of the rack and frees them.
    void release() {
        if (rig_.rack.audioRunning.load())
            stopAudio(rig_.rack);
        for (VstPlug*& plug : rig_.rack.slotPlugs)
            plug = nullptr;
        for (std::unique_ptr<VstPlug>& plug : plugs_)
            plug.reset();
    }

  private:
    RackTestRig& rig_;
    std::unique_ptr<VstPlug> plugs_[kSlotCount];
};
