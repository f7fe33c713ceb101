// A rack-window double: records the log lines, the contents of the MIDI combos and pair
// combos, the mute looks and panel refreshes, and plays the MIDI list and driver list
// selections a test (or a restored setup) sets.
#pragma once

#include <string>
#include <vector>

#include "audio/RackState.h"
#include "audio/RackView.h"

class FakeRackView final : public RackView {
  public:
    std::vector<std::string> log;
    std::vector<bool> midiList; // one entry per MIDI input device: selected or not
    int driverSelection = -1;
    std::vector<std::string> slotMidiEntries[kSlotCount];
    int slotMidiSelection[kSlotCount];
    int slotProgramSelection[kSlotCount];
    std::vector<std::string> inputPairEntries;  // what each of the four input combos holds
    std::vector<std::string> outputPairEntries; // what each of the four output combos holds
    int inputPairSelection[kChainCount];
    int outputPairSelection[kChainCount];
    void* window = reinterpret_cast<void*>(0x1234);
    std::vector<int> refreshedPanels; // slots, in the order refreshSlotPanel was called
    bool mutedShown[kChainCount] = {};
    int slotShown[kSlotCount] = {}; // how often each panel was shown anew

    FakeRackView() {
        for (int& s : slotMidiSelection)
            s = -1;
        for (int& s : slotProgramSelection)
            s = -1;
        for (int k = 0; k < kChainCount; ++k)
            inputPairSelection[k] = outputPairSelection[k] = -1;
    }

    void statusLog(const char* text) override { log.emplace_back(text); }
    void* windowHandle() override { return window; }
    int midiListCount() override { return static_cast<int>(midiList.size()); }
    int midiListSelectedCount() override {
        int n = 0;
        for (bool s : midiList)
            n += s ? 1 : 0;
        return n;
    }
    bool midiListIsSelected(int index) override {
        return index >= 0 && index < midiListCount() && midiList[static_cast<size_t>(index)];
    }
    void clearSlotMidiCombo(int slot) override {
        slotMidiEntries[slot].clear();
        slotMidiSelection[slot] = -1;
    }
    void addSlotMidiEntry(int slot, const char* text) override {
        slotMidiEntries[slot].emplace_back(text);
    }
    void setSlotMidiSelection(int slot, int selection) override {
        slotMidiSelection[slot] =
            selection >= 0 && selection < static_cast<int>(slotMidiEntries[slot].size()) ? selection
                                                                                         : -1;
    }
    void refreshSlotPanel(int slot) override { refreshedPanels.push_back(slot); }
    void selectSlotProgram(int slot, int program) override { slotProgramSelection[slot] = program; }
    int driverListSelection() override { return driverSelection; }
    void clearPairCombos() override {
        inputPairEntries.clear();
        outputPairEntries.clear();
        for (int k = 0; k < kChainCount; ++k)
            inputPairSelection[k] = outputPairSelection[k] = -1;
    }
    void addInputPairEntry(const char* text) override { inputPairEntries.emplace_back(text); }
    void addOutputPairEntry(const char* text) override { outputPairEntries.emplace_back(text); }
    void selectInputPair(int chain, int pair) override {
        inputPairSelection[chain] =
            pair >= 0 && pair < static_cast<int>(inputPairEntries.size()) ? pair : -1;
    }
    void selectOutputPair(int chain, int pair) override {
        outputPairSelection[chain] =
            pair >= 0 && pair < static_cast<int>(outputPairEntries.size()) ? pair : -1;
    }
    void selectDriverEntry(int index) override { driverSelection = index; }
    void setMidiListSelected(int index, bool selected) override {
        if (index >= 0 && index < midiListCount())
            midiList[static_cast<size_t>(index)] = selected;
    }
    void showChainMuted(int chain, bool muted) override { mutedShown[chain] = muted; }
    void showSlot(int slot) override { ++slotShown[slot]; }
};
