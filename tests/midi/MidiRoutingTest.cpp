// Port selection, the slots' MIDI combos, keeping selections in range, opening failures, and
// which slots each incoming message reaches.
#include "midi/MidiTestSupport.h"

namespace {

// Exercises selectMidiRoute, reconfigureMidi, closeMidiPorts and validateRouting with virtual
// ports and slots that record what reaches them. A test calls usePorts first, because that creates
// the MIDI input and sizes the view's port list; it then marks ports as selected, sets slot
// routes, and checks the rack record, the combos, the log of port calls or the messages received.
// A slot's selection is a single number: the port's position among the selected ones times 16,
// plus the channel counted from 0, with -1 for no entry. Because it holds a position and not a
// device, its meaning can change whenever the set of ports does.
constexpr const char* kOpenFailed = "One or more of your MIDI ports could not be opened. Perhaps "
                                    "they are already in use by another application.";
constexpr const char* kStartFailed = "One of your MIDI port drivers failed to start.";

// Packs a message as winmm passes it, with the status in the lowest byte: 0x90, 60, 100 gives
// 0x643C90. Nothing is masked, so a value above 0xFF would spill into the next byte.
std::uintptr_t shortMessage(unsigned status, unsigned data1, unsigned data2) {
    return status | (data1 << 8) | (data2 << 16);
}

class MidiRouting : public MidiRoutingTest {};

TEST_F(MidiRouting, NoPortSelectedEmptiesTheCombosAndKeepsSelections) {
    usePorts({{"Keys"}, {"Pads"}});
    selectMidiRoute(rack, 3, 5);
    // 31 is 1 * 16 + 15, the last channel of a second port. With no port selected the range kept
    // is that of one port, so it drops by 16 to 15, while the 5 of slot 3 already fits.
    selectMidiRoute(rack, 4, 31);
    reconfigureMidi(rack, live.midi, testServices.set);

    // Compares the whole log, so a second status line would fail the test too.
    EXPECT_EQ(view.log, (std::vector<std::string>{"MIDI config changing"}));
    for (int slot = 0; slot < kSlotCount; ++slot) {
        EXPECT_TRUE(view.slotMidiEntries[slot].empty());
        EXPECT_EQ(view.slotMidiSelection[slot], -1);
    }
    EXPECT_TRUE(midi->calls().empty()) << "nothing is opened";
    EXPECT_EQ(selectionOf(3), 5);
    EXPECT_EQ(selectionOf(4), 15) << "keeps its channel, moved down to the first port";
    EXPECT_EQ(selectionOf(0), -1);
    EXPECT_EQ(rack.midiPortCount, 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MidiRouting, CombosListEveryChannelOfEverySelectedPortInListOrder) {
    usePorts({{"Keys"}, {"An Interface With A Very Long Product Name"}, {"Pads"}});
    selectPorts({0, 1});
    std::vector<std::string> expected;
    // The long name is cut to 31 characters, which leaves room for the terminator in a 32-byte
    // name buffer.
    for (const char* name : {"Keys", "An Interface With A Very Long P"})
        for (int channel = 1; channel <= 16; ++channel)
            expected.push_back(std::string(name) + " : " + std::to_string(channel));
    for (int slot = 0; slot < kSlotCount; ++slot)
        EXPECT_EQ(view.slotMidiEntries[slot], expected) << slot;
    EXPECT_EQ(rack.midiPortCount, 2);
    // Two ports of 16 channels. The limit is exclusive, so the valid selections are 0 to 31,
    // besides -1.
    EXPECT_EQ(rack.midiSelectionLimit, 32);
    EXPECT_EQ(rack.midiPortDevices, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(midi->openCount(), 2);
    EXPECT_EQ(midi->instanceOf(1), 1u) << "the port position is the callback instance";
}

TEST_F(MidiRouting, DeselectingAPortMovesSelectionsDownByWholePorts) {
    usePorts({{"A"}, {"B"}, {"C"}});
    selectPorts({0, 2});
    // Only A and C are selected, so C is at position 1 although it is device 2: 1 * 16 + 0 is its
    // first channel.
    selectMidiRoute(rack, 1, 16); // C, channel 1
    selectMidiRoute(rack, 2, 20); // C, channel 5
    selectMidiRoute(rack, 5, 4);  // A, channel 5
    selectPorts({2});
    EXPECT_EQ(selectionOf(1), 0) << "now the remaining port's channel 1";
    EXPECT_EQ(selectionOf(2), 4);
    // This number was in range already and stays as it is, but the slot has moved from A to C,
    // since C is now at position 0.
    EXPECT_EQ(selectionOf(5), 4);
    EXPECT_EQ(view.slotMidiSelection[1], 0);
    EXPECT_EQ(view.slotMidiEntries[1][0], "C : 1");
    // handleOf takes the device number, not the position among the selected ports.
    EXPECT_EQ(rack.midiRoutes[1].port.load(), midi->handleOf(2));

    // The same move with the later port removed: 20 becomes 4 again, but this time the slot lands
    // on a different device from the one it was on.
    selectPorts({0, 2});
    selectMidiRoute(rack, 2, 20);
    selectPorts({0});
    EXPECT_EQ(selectionOf(2), 4) << "the first port's channel 5";
    EXPECT_EQ(view.slotMidiSelection[2], 4);
    EXPECT_EQ(rack.midiRoutes[2].port.load(), midi->handleOf(0));
    EXPECT_EQ(rack.midiRoutes[2].channel.load(), 4);
}

TEST_F(MidiRouting, EveryChangeClosesAndReopensTheWholeSelectedSet) {
    usePorts({{"A"}, {"B"}});
    selectPorts({0, 1});
    // Drops the calls of the first selection, so the log below holds just what the second one
    // causes.
    midi->clearCalls();
    selectPorts({1});
    // B stays selected and is still stopped, closed and opened anew. The old set is closed
    // completely before the first new open.
    EXPECT_EQ(midi->calls(), (std::vector<std::string>{"stop 0", "close 0", "stop 1", "close 1",
                                                       "open 1", "start 1"}));
    closeMidiPorts(rack, live.midi, testServices.set);
    EXPECT_EQ(midi->openCount(), 0);
    EXPECT_TRUE(rack.midiPortHandles.empty());
    EXPECT_EQ(rack.midiPortCount, 1) << "count and devices stay for the next reconfiguration";
}

TEST_F(MidiRouting, FailingPortsReportEachAndTheOthersStillWork) {
    // The first flag makes opening fail and the second makes starting fail.
    usePorts({{"Busy", true, false}, {"Good"}, {"Broken", false, true}});
    // The routes are set before a port is selected, so 16 and 32 have to survive as plain numbers
    // until selectPorts gives them a port.
    selectMidiRoute(rack, 0, 0);  // Busy, channel 1
    selectMidiRoute(rack, 1, 16); // Good, channel 1
    selectMidiRoute(rack, 2, 32); // Broken, channel 1
    selectPorts({0, 1, 2});

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (RecordedBox{kOpenFailed, "MIDI Error", 0}));
    EXPECT_EQ(shown[1], (RecordedBox{kStartFailed, "MIDI Error", 0}));
    // A port that fails to open gets no further call; one that opens but does not start is closed
    // again, without a stop.
    EXPECT_EQ(midi->calls(), (std::vector<std::string>{"open 0", "open 1", "start 1", "open 2",
                                                       "start 2", "close 2"}));
    // A failed port leaves a null in its place. Without it Good would move to position 0, and
    // selection 16 would no longer mean its channel 1.
    EXPECT_EQ(rack.midiPortHandles,
              (std::vector<MidiInHandle>{nullptr, midi->handleOf(1), nullptr}));
    EXPECT_EQ(rack.midiRoutes[0].port.load(), nullptr);
    EXPECT_EQ(rack.midiRoutes[2].port.load(), nullptr);

    midi->send(1, kMimData, shortMessage(0x90, 60, 100));
    midi->drain();
    EXPECT_EQ(slots[1].received(), (std::vector<ReceivedMessage>{{0x90, 60, 100, 0}}));
    EXPECT_TRUE(slots[0].received().empty());
    EXPECT_TRUE(slots[2].received().empty());

    // A later reconfiguration reports again, once per failing port.
    testServices.boxes.clear();
    reconfigureMidi(rack, live.midi, testServices.set);
    EXPECT_EQ(boxes().size(), 2u);
}

// A rack window whose MIDI list counts one selected entry more than it shows.
class MiscountingView final : public RackView {
  public:
    // Keeps a reference without owning the view, so the inner view must outlive this one.
    explicit MiscountingView(FakeRackView& inner) : inner_(inner) {}
    void statusLog(const char* text) override { inner_.statusLog(text); }
    void* windowHandle() override { return inner_.windowHandle(); }
    int midiListCount() override { return inner_.midiListCount(); }
    // The one answer that differs from the inner view; the other calls are forwarded unchanged.
    int midiListSelectedCount() override { return inner_.midiListSelectedCount() + 1; }
    bool midiListIsSelected(int index) override { return inner_.midiListIsSelected(index); }
    void clearSlotMidiCombo(int slot) override { inner_.clearSlotMidiCombo(slot); }
    void addSlotMidiEntry(int slot, const char* text) override {
        inner_.addSlotMidiEntry(slot, text);
    }
    void setSlotMidiSelection(int slot, int selection) override {
        inner_.setSlotMidiSelection(slot, selection);
    }
    int driverListSelection() override { return inner_.driverListSelection(); }
    void clearPairCombos() override { inner_.clearPairCombos(); }
    void addInputPairEntry(const char* text) override { inner_.addInputPairEntry(text); }
    void addOutputPairEntry(const char* text) override { inner_.addOutputPairEntry(text); }
    void selectInputPair(int chain, int pair) override { inner_.selectInputPair(chain, pair); }
    void selectOutputPair(int chain, int pair) override { inner_.selectOutputPair(chain, pair); }
    void selectDriverEntry(int index) override { inner_.selectDriverEntry(index); }
    void setMidiListSelected(int index, bool selected) override {
        inner_.setMidiListSelected(index, selected);
    }
    void showChainMuted(int chain, bool muted) override { inner_.showChainMuted(chain, muted); }
    void showSlot(int slot) override { inner_.showSlot(slot); }

  private:
    FakeRackView& inner_;
};

TEST_F(MidiRouting, CountMismatchIsReportedAndTheCollectedPortsAreUsed) {
    usePorts({{"A"}, {"B"}});
    // One port is marked, but the count the rack is told is 2.
    view.midiList = {false, true};
    MiscountingView miscounting(view);
    rack.view = &miscounting;
    reconfigureMidi(rack, live.midi, testServices.set);
    // Puts the fixture's view back, because miscounting is a local object that is gone by the time
    // TearDown runs.
    rack.view = &view;
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (RecordedBox{"Midi error #1", "Error", 0}));
    // The list comes from asking entry by entry, so it holds device 1 alone and no made-up second
    // port.
    EXPECT_EQ(rack.midiPortDevices, (std::vector<unsigned>{1}));
    EXPECT_EQ(rack.midiPortCount, 1);
    EXPECT_EQ(view.slotMidiEntries[0].size(), 16u);
    EXPECT_EQ(midi->openCount(), 1);
}

// Which slots a message reaches: port and channel both match, lower slots first.
TEST_F(MidiRouting, MessagesReachExactlyTheSlotsOnTheirPortAndChannel) {
    usePorts({{"A"}, {"B"}});
    selectPorts({0, 1});
    selectMidiRoute(rack, 0, 16 + 2); // B, channel 3
    selectMidiRoute(rack, 7, 16 + 2); // B, channel 3
    selectMidiRoute(rack, 3, 2);      // A, channel 3
    selectMidiRoute(rack, 4, 16 + 3); // B, channel 4
    selectMidiRoute(rack, 5, 16 + 8); // B, channel index 8 (shown as 9)
    // slot 6 stays on no entry

    midi->send(1, kMimData, shortMessage(0x92, 64, 90));    // note-on, channel 3
    // Must be delivered like kMimData: it is ordinary data that has more waiting behind it.
    midi->send(1, kMimMoreData, shortMessage(0x82, 64, 0)); // held back, note-off
    // A system message has no channel, but its low four bits are matched like one: 0xF8 gives 8,
    // so it reaches slot 5 alone.
    midi->send(1, kMimData, shortMessage(0xF8, 0, 0));      // timing clock
    // This and the four messages below carry a status that would match slots 0 and 7, so only the
    // kind of callback keeps them out.
    midi->send(1, kMimOpen, shortMessage(0x92, 1, 1));      // not data
    midi->send(1, kMimClose, shortMessage(0x92, 2, 2));
    midi->send(1, kMimLongData, shortMessage(0x92, 3, 3));
    midi->send(1, kMimError, shortMessage(0x92, 4, 4));
    midi->send(1, kMimLongError, shortMessage(0x92, 5, 5));
    midi->drain();

    // The slots get the status byte with its channel bits intact, in the order sent.
    const std::vector<ReceivedMessage> channel3 = {{0x92, 64, 90, 0}, {0x82, 64, 0, 0}};
    EXPECT_EQ(slots[0].received(), channel3);
    EXPECT_EQ(slots[7].received(), channel3);
    EXPECT_TRUE(slots[3].received().empty()) << "same channel, other port";
    EXPECT_TRUE(slots[4].received().empty());
    EXPECT_EQ(slots[5].received(), (std::vector<ReceivedMessage>{{0xF8, 0, 0, 0}}));
    EXPECT_TRUE(slots[6].received().empty()) << "a slot with no entry receives nothing";
    for (int slot : {1, 2, 9, 10, 11, 12, 13, 14, 15})
        EXPECT_TRUE(slots[slot].received().empty()) << slot;
}

TEST_F(MidiRouting, NoEntryAfterAChoiceReceivesNothing) {
    usePorts({{"A"}});
    selectPorts({0});
    selectMidiRoute(rack, 8, 2);
    selectMidiRoute(rack, 8, -1);
    EXPECT_EQ(selectionOf(8), -1);
    midi->send(0, kMimData, shortMessage(0x92, 1, 1));
    midi->drain();
    EXPECT_TRUE(slots[8].received().empty());
    // Reconfiguring must not pull -1 up into the valid range, which would put the slot on the
    // first port's channel 1.
    reconfigureMidi(rack, live.midi, testServices.set);
    // The low four bits of a status are 0 to 15, so a channel of -1 can match no message.
    EXPECT_EQ(rack.midiRoutes[8].channel.load(), -1);
    EXPECT_EQ(view.slotMidiSelection[8], -1);
    midi->send(0, kMimData, shortMessage(0x92, 1, 1));
    midi->drain();
    EXPECT_TRUE(slots[8].received().empty());
}

TEST_F(MidiRouting, RepeatingASelectionChangesNothing) {
    usePorts({{"A"}, {"B"}});
    selectPorts({0, 1});
    // 17 is 1 * 16 + 1, channel 2 of B.
    selectMidiRoute(rack, 2, 17);
    selectMidiRoute(rack, 2, 17);
    EXPECT_EQ(selectionOf(2), 17);
    EXPECT_EQ(rack.midiRoutes[2].channel.load(), 1);
    EXPECT_EQ(rack.midiRoutes[2].port.load(), midi->handleOf(1));
    midi->send(1, kMimData, shortMessage(0xC1, 7, 0));
    midi->drain();
    // Exactly one copy: choosing the same entry twice does not route the message twice.
    EXPECT_EQ(slots[2].received(), (std::vector<ReceivedMessage>{{0xC1, 7, 0, 0}}));
    // Slot numbers just outside each end of 0 to kSlotCount - 1; both calls have to return without
    // a crash.
    selectMidiRoute(rack, -1, 3);
    selectMidiRoute(rack, kSlotCount, 3);
}

TEST_F(MidiRouting, NothingArrivesOnceThePortsAreClosed) {
    usePorts({{"A"}});
    selectPorts({0});
    selectMidiRoute(rack, 0, 0);
    closeMidiPorts(rack, live.midi, testServices.set);
    // Status 0x90 matches the route slot 0 was given, so the closed port is what stops it.
    midi->send(0, kMimData, shortMessage(0x90, 1, 1));
    midi->drain();
    EXPECT_TRUE(slots[0].received().empty());
    EXPECT_EQ(midi->openCount(), 0);
}

// The chains' pairs after a driver change: a pair the driver has stays, anything else goes
// back to pair 0; an odd channel left over forms no pair.
TEST_F(MidiRouting, ChainPairsOutsideTheDriverGoBackToPairZero) {
    RackState& r = rack;
    struct Case {
        // Channel counts, not pairs. 5 inputs give pairs 0 and 1, so an input pair of 2 goes back
        // to 0; 3 outputs give pair 0 alone.
        int inputs, outputs;
        std::int32_t in[kChainCount], out[kChainCount];
        std::int32_t expectedIn[kChainCount], expectedOut[kChainCount];
    } cases[] = {
        {8, 8, {0, 3, 4, -1}, {3, 2, 7, -5}, {0, 3, 0, 0}, {3, 2, 0, 0}},
        {5, 3, {1, 2, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}},
        {1, 0, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0, 2, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out");
        r.driverInputCount = c.inputs;
        r.driverOutputCount = c.outputs;
        for (int k = 0; k < kChainCount; ++k) {
            // Written straight into the record, so that validateRouting meets values that are
            // negative or too large.
            r.chainInputPair[k] = c.in[k];
            r.chainOutputPair[k] = c.out[k];
        }
        validateRouting(rack);
        for (int k = 0; k < kChainCount; ++k) {
            EXPECT_EQ(r.chainInputPair[k].load(), c.expectedIn[k]) << "chain " << k;
            EXPECT_EQ(r.chainOutputPair[k].load(), c.expectedOut[k]) << "chain " << k;
        }
    }
    r.driverInputCount = r.driverOutputCount = 0;
    for (int k = 0; k < kChainCount; ++k)
        r.chainInputPair[k] = r.chainOutputPair[k] = 0;
}

} // namespace
