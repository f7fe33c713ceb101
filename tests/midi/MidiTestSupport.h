// Shared set-up of the MIDI routing tests: a service set of its own with the virtual ports as
// its MIDI input, the rack-window double, sixteen slots that record what reaches them, and a
// fresh rack record.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/LiveControl.h"
#include "audio/RackState.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"
#include "midi/VirtualMidiInput.h"
#include "platform/Services.h"
#include "support/FakeRackView.h"
#include "support/TestServices.h"

struct ReceivedMessage {
    unsigned char status, data1, data2;
    VstInt32 deltaFrames;
    bool operator==(const ReceivedMessage& o) const {
        return status == o.status && data1 == o.data1 && data2 == o.data2 &&
               deltaFrames == o.deltaFrames;
    }
};

// A slot that keeps every short message it is handed, then passes it on to the real slot.
class RecordingSlot : public VstPlug {
  public:
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> keep{true};

    RecordingSlot(const Services& services, const SlotWindows& windows)
        : VstPlug(services, windows) {}

    // MIDI thread.
    void midiMessage(unsigned char status, unsigned char data1, unsigned char data2,
                     VstInt32 deltaFrames) override {
        count.fetch_add(1);
        if (keep.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back({status, data1, data2, deltaFrames});
        }
        VstPlug::midiMessage(status, data1, data2, deltaFrames);
    }
    std::vector<ReceivedMessage> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
        count = 0;
    }

  private:
    std::mutex mutex_;
    std::vector<ReceivedMessage> received_;
};

// One recording slot for each index, all made with the same services and windows (the slots
// can be neither copied nor moved, so the array is built in place).
template <std::size_t... Index>
std::array<RecordingSlot, sizeof...(Index)> recordingSlots(const Services& services,
                                                           const SlotWindows& windows,
                                                           std::index_sequence<Index...>) {
    return {{(static_cast<void>(Index), RecordingSlot(services, windows))...}};
}

// Back to the state of a freshly started rack: no ports, every route on no entry.
class MidiRoutingTest : public ::testing::Test {
  protected:
    TestServices testServices;
    // This test's own rack record, fresh: nothing carries over from another test.
    std::unique_ptr<RackState> record = std::make_unique<RackState>();
    RackState& rack = *record;
    // The rack's own live control (zones, notes, bindings, learn, scenes), fresh as well.
    LiveControl live;
    FakeRackView view;
    std::unique_ptr<VirtualMidiInput> midi;
    SlotWindows windows; // no editor host or plug-in menu
    std::array<RecordingSlot, kSlotCount> slots =
        recordingSlots(testServices.set, windows, std::make_index_sequence<kSlotCount>());

    void usePorts(std::vector<VirtualMidiInput::PortSetup> ports) {
        midi = std::make_unique<VirtualMidiInput>(std::move(ports));
        testServices.set.use(*midi);
        view.midiList.assign(midi->deviceCount(), false);
    }
    void SetUp() override {
        rack.view = &view;
        for (int i = 0; i < kSlotCount; ++i)
            rack.slotPlugs[i] = &slots[i];
    }
    void TearDown() override {
        closeMidiPorts(rack, live.midi, testServices.set);
        unbindMidiInput();
        midi.reset();
    }
    void selectPorts(std::initializer_list<int> devices) {
        view.midiList.assign(view.midiList.size(), false);
        for (int d : devices)
            view.midiList[static_cast<std::size_t>(d)] = true;
        reconfigureMidi(rack, live.midi, testServices.set);
    }
    std::int32_t selectionOf(int slot) { return rack.midiRoutes[slot].selection.load(); }
    std::vector<RecordedBox> boxes() { return testServices.boxes.boxes(); }
};
