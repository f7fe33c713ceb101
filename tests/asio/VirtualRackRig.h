// The rack on the real virtual ASIO driver under Wine: a Win32 service set and slot window
// parts of its own (recorded message boxes), a rack-window double, sixteen real slots made
// with them, the driver registered and configured for this test program, and a fresh rack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/LiveControl.h"
#include "asio/VirtualDriverSupport.h"
#include "audio/DriverControl.h"
#include "audio/RackCycle.h"
#include "audio/RackState.h"
#include "audio/win32/AsioMaster.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "midi/win32/Win32MidiInput.h"
#include "platform/Services.h"
#include "platform/win32/InstallServices.h"
#include "support/FakeRackView.h"
#include "support/RecordingMessageBoxes.h"

class VirtualRackRig {
  public:
    RecordingMessageBoxes boxes;
    // What the code under test is handed: the Win32 services with the system's MIDI input and
    // the recorded boxes. A test swaps a service with services.use(...) before it is used.
    Services services = win32Services();
    FakeRackView view;
    LoadedVirtualDriver driver;
    ScopedDriverConfig config;
    std::unique_ptr<AsioMaster> master;
    // The slots' window parts: none unless a test gives one (before it asks for a window).
    SlotWindows windows;
    std::unique_ptr<VstPlug> plugs[kSlotCount];

  private:
    std::unique_ptr<RackState> record_ = std::make_unique<RackState>();

  public:
    // This test's own rack record, fresh: nothing carries over from another test.
    RackState& rack = *record_;
    // The rack's own live control (zones, notes, bindings, learn, scenes), fresh as well.
    LiveControl live;

    explicit VirtualRackRig(const std::string& configName) : config(configName) {
        services.use(win32MidiInput());
        services.use(boxes);
        rack.view = &view;
        bindMidiInput(rack, live.midi);
        driver.registerServer();
        for (int i = 0; i < kSlotCount; ++i) {
            plugs[i] = std::make_unique<VstPlug>(services, windows);
            plugs[i]->slotIndex = i;
            rack.slotPlugs[i] = plugs[i].get();
        }
    }
    ~VirtualRackRig() {
        if (rack.audioRunning.load())
            stopAudio(rack);
        if (rack.driverIndex >= 0 || rack.asioDriver.driver() != nullptr)
            tearDownDriver(rack);
        for (std::unique_ptr<VstPlug>& plug : plugs)
            plug.reset();
        unbindBufferSwitch();
        unbindMidiInput();
        master.reset();
    }
    VirtualRackRig(const VirtualRackRig&) = delete;
    VirtualRackRig& operator=(const VirtualRackRig&) = delete;

    // Lists the installed drivers afresh, selects the virtual one in the rack window and
    // changes to it (the driver reads the configuration as it stands now).
    bool chooseVirtualDriver() {
        if (rack.driverIndex >= 0 || rack.asioDriver.driver() != nullptr) {
            view.driverSelection = -1;
            changeDriver(rack, services);
        }
        rack.asioMaster = nullptr;
        master = std::make_unique<AsioMaster>(services.guard(), &rack);
        rack.asioMaster = master.get();
        view.driverSelection = findDriver(*master, "Zarn Virtual ASIO");
        if (view.driverSelection < 0)
            return false;
        changeDriver(rack, services);
        return true;
    }

    // Waits until the rack's count of buffer switches reaches `count`, or a minute has gone;
    // true once reached. A busy machine delays buffers, so tests wait for them, not for a time.
    bool waitForBufferSwitches(std::uint32_t count) const {
        const DWORD start = GetTickCount();
        while (rack.bufferSwitchCount.load() < count)
            if (GetTickCount() - start > 60000)
                return false;
            else
                Sleep(10);
        return true;
    }
};
