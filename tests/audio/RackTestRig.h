// The set-up shared by the audio tests: recording boxes, a rack-window double and a list of
// fake drivers installed for the life of the object, and a fresh rack record of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/DriverControl.h"
#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "midi/MidiRouting.h"
#include "support/FakeAsioDriver.h"
#include "support/FakeRackView.h"
#include "support/LiveControlReset.h"
#include "support/TestServices.h"

class RackTestRig {
  public:
    ScopedTestServices services;
    FakeRackView view;
    FakeAsioDriverList drivers;

  private:
    std::unique_ptr<RackState> record_ = std::make_unique<RackState>();

  public:
    // This test's own rack record, fresh: nothing carries over from another test.
    RackState& rack = *record_;

    RackTestRig() {
        resetLiveControl();
        rack.view = &view;
        rack.asioMaster = &drivers;
        bindMidiInput(rack);
    }
    ~RackTestRig() {
        releaseDriver();
        unbindBufferSwitch();
        unbindMidiInput();
        resetLiveControl();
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
        changeDriver(rack, ::services());
        return driver;
    }

  private:
    std::vector<std::unique_ptr<FakeAsioDriver>> owned_;
};
