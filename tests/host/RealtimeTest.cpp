// processBlock and midiMessage on the real-time path make no heap allocation or release and
// take no lock: this test binary interposes malloc/free, operator new/delete and
// pthread_mutex_lock and counts them while the slot runs blocks with queued events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/VstPlug.h"
#include "support/AllocationCounter.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

TEST(Realtime, CountersSeeAllocationsAndLocks) {
    std::mutex mutex;
    const AllocationCounts counts = countDuring([&] {
        std::lock_guard<std::mutex> lock(mutex);
        // Through volatiles, or the compiler may drop the unused pairs.
        int* volatile number = new int(3);
        delete number;
        void* volatile block = std::malloc(16);
        std::free(block);
    });
    EXPECT_EQ(2, counts.allocations);
    EXPECT_EQ(2, counts.releases);
    EXPECT_EQ(1, counts.locks);
}

TEST(Realtime, BlocksWithQueuedEventsAllocateAndLockNothing) {
    TestServices testServices;
    for (const char* fixture : {"recorder", "accumulating", "four_in"}) {
        SCOPED_TRACE(fixture);
        RecorderLibrary recorder(fixture);
        recorder.control().numParams = 8;
        VstPlug plug{testServices.set};
        ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        plug.prepareAudio(48000, 256);
        recorder.resetLog();
        std::vector<float> left(256, 0.5f), right(256, -0.5f);
        float* channels[2] = {left.data(), right.data()};

        const AllocationCounts counts = countDuring([&] {
            for (int block = 0; block < 20; ++block) {
                for (int n = 0; n < 40; ++n)
                    plug.midiMessage(0x90, static_cast<unsigned char>(n), 100, 0);
                plug.midiMessage(0x80, 1, 0, 0);
                plug.midiMessage(0x90, 2, 0, 0);
                plug.midiMessage(0xB0, 3, 64, 0);
                plug.bypassed.store(block % 5 == 4);
                plug.processBlock(channels, channels, 256);
            }
        });
        EXPECT_EQ(0, counts.allocations);
        EXPECT_EQ(0, counts.releases);
        EXPECT_EQ(0, counts.locks);
        // The work was really done: 16 of the 20 blocks delivered 42 events each, the four
        // bypassed ones their two note-offs, each with a block after them.
        const auto deliveries = recorder.callsOf(kRecordDispatcher, effProcessEvents);
        ASSERT_EQ(20u, deliveries.size());
        EXPECT_EQ(42, deliveries[0].numEvents);
        EXPECT_EQ(2, deliveries[4].numEvents);
        const RecorderCallKind run =
            std::string(fixture) == "accumulating" ? kRecordProcess : kRecordProcessReplacing;
        EXPECT_EQ(20u, recorder.callsOf(run).size());
        EXPECT_EQ(20u, recorder.callsOf(kRecordSetParameter).size());
    }
}

} // namespace
