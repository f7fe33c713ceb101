// The MIDI hand-over under load: two virtual ports stream messages from their own threads
// while the user-interface side keeps reconfiguring the ports and changing routes. Run under
// ThreadSanitizer it must stay silent; in every tree no message may reach a slot once the
// ports are closed.
#include <chrono>
#include <random>
#include <thread>

#include "midi/MidiTestSupport.h"

namespace {

class MidiThreads : public MidiRoutingTest {
  protected:
    std::uint64_t totalReceived() {
        std::uint64_t n = 0;
        for (RecordingSlot& s : slots)
            n += s.count.load();
        return n;
    }
};

TEST_F(MidiThreads, ReconfiguringWhileMessagesFlowIsRaceFreeAndClosedPortsStaySilent) {
    usePorts({{"Stream A"}, {"Stream B"}, {"Idle"}});
    for (RecordingSlot& s : slots)
        s.keep = false;
    // Two slots hold real plug-ins, so messages go on into their event queues.
    const std::string recorder = pluginPath("recorder");
    const std::string chunks = pluginPath("recorder_chunks");
    ASSERT_NE(slots[0].loadPlugin(recorder.c_str()), 0);
    ASSERT_NE(slots[9].loadPlugin(chunks.c_str()), 0);
    for (int slot = 0; slot < kSlotCount; ++slot)
        selectMidiRoute(rack, slot, slot % 2 == 0 ? slot : 16 + slot);
    midi->stream(0, true);
    midi->stream(1, true);

    std::mt19937 random(12345);
    int closedChecks = 0;
    std::uint64_t receivedWhileOpen = 0;
    // At least 1.5 s, and on a slow or loaded machine (two cores, ThreadSanitizer, tests side
    // by side) on until a thousand messages have flowed, some of them while routes changed,
    // and the ports have been closed and checked more than ten times, for at most 60 s (every
    // core busy, the message threads may get a few dozen turns a second).
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(1500);
    const auto cap = start + std::chrono::seconds(60);
    auto keepGoing = [&] {
        const auto now = std::chrono::steady_clock::now();
        const bool enough = midi->delivered(0) + midi->delivered(1) > 1000u &&
                            receivedWhileOpen > 0 && closedChecks > 10;
        return now < end || (now < cap && !enough);
    };
    while (keepGoing()) {
        switch (random() % 4) {
        case 0: {
            view.midiList = {random() % 2 == 0, random() % 2 == 0, random() % 4 == 0};
            const std::uint64_t before = totalReceived();
            reconfigureMidi(rack, live.midi, testServices.set);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            receivedWhileOpen += totalReceived() - before;
            break;
        }
        case 1:
        case 2: {
            const int limit = rack.midiSelectionLimit;
            const int selection = limit > 0 ? int(random() % unsigned(limit + 1)) - 1 : -1;
            selectMidiRoute(rack, int(random() % kSlotCount), selection);
            break;
        }
        default: {
            closeMidiPorts(rack, live.midi, testServices.set);
            ASSERT_EQ(midi->openCount(), 0);
            const std::uint64_t atClose = totalReceived();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(totalReceived(), atClose) << "a message arrived after its port was closed";
            ++closedChecks;
            reconfigureMidi(rack, live.midi, testServices.set);
            break;
        }
        }
    }
    closeMidiPorts(rack, live.midi, testServices.set);
    midi->stream(0, false);
    midi->stream(1, false);
    const std::uint64_t atEnd = totalReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(totalReceived(), atEnd);
    EXPECT_GT(closedChecks, 10);
    EXPECT_GT(receivedWhileOpen, 0u) << "messages flowed while the routes changed";
    EXPECT_GT(midi->delivered(0) + midi->delivered(1), 1000u);
    EXPECT_EQ(midi->delivered(2), 0u);
    slots[0].unloadPlugin();
    slots[9].unloadPlugin();
}

} // namespace
