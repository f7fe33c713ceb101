// The driver's messages as the ASIO driver for Wine sends them: from a bare POSIX thread that
// is no Windows thread, where the callbacks may do nothing but plain memory work; the
// user-interface thread then resets the driver (stop, tear down, set up, start again if it ran)
// and logs it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>

#include "audio/RackTestRig.h"
#if defined(ZARN_COUNTS_ALLOCATIONS)
#include "support/AllocationCounter.h"
#endif

namespace {

using Strings = std::vector<std::string>;

struct Message {
    long selector;
    long value;
    long answer;
};

struct SenderWork {
    ASIOCallbacks* callbacks;
    Message message;
    bool rateChange;
};

// A thread made by pthread_create, as the driver's own JACK thread is: the callback runs there
// and nowhere else.
void* sendFromBareThread(void* argument) {
    auto* work = static_cast<SenderWork*>(argument);
    if (work->rateChange)
        work->callbacks->sampleRateDidChange(44100.0);
    else
        work->message.answer = work->callbacks->asioMessage(work->message.selector,
                                                            work->message.value, nullptr, nullptr);
    return nullptr;
}

void send(SenderWork& work) {
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, sendFromBareThread, &work), 0);
    pthread_join(thread, nullptr);
}

std::size_t count(const Strings& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(DriverMessages, EachRequestFromABareThreadResetsTheDriverOnTheUserInterfaceThread) {
    const struct {
        long selector;
        long value;
        const char* logLine;
    } rows[] = {
        {kAsioResetRequest, 0, "ASIO driver asked for a reset"},
        {kAsioBufferSizeChange, 128, "ASIO driver changed its buffer size"},
        {kAsioResyncRequest, 0, "ASIO driver asked for a resync"},
        {kAsioLatenciesChanged, 0, "ASIO driver changed its latencies"},
    };
    for (const auto& row : rows) {
        for (bool running : {true, false}) {
            SCOPED_TRACE(std::string(row.logLine) + (running ? ", running" : ", stopped"));
            RackTestRig rig;
            FakeAsioConfig config;
            FakeAsioDriver& driver = rig.choose(config);
            if (running)
                startAudio(rig.rack, rig.services.set);
            ASIOCallbacks* callbacks = driver.callbacks();
            ASSERT_NE(callbacks, nullptr);
            driver.clearCalls();
            rig.services.boxes.clear();
            const std::size_t logBefore = rig.view.log.size();

            SenderWork work{callbacks, {row.selector, row.value, -7}, false};
#if defined(ZARN_COUNTS_ALLOCATIONS)
            // The thread's own creation is counted too; the callback itself adds nothing, so
            // the count is the same as for a thread that asks an unknown selector, which only
            // answers 0 (after a first such thread, which lets the thread library set up).
            SenderWork idle{callbacks, {0, 0, 0}, false};
            send(idle);
            const AllocationCounts baseline = countDuring([&] { send(idle); });
            const AllocationCounts counts = countDuring([&] { send(work); });
            EXPECT_EQ(counts.allocations, baseline.allocations);
            EXPECT_EQ(counts.locks, baseline.locks);
#else
            send(work);
#endif
            EXPECT_EQ(work.message.answer, 1);
            // Nothing happened on the driver's thread: no driver call, no box, no log line.
            EXPECT_TRUE(driver.calls().empty());
            EXPECT_TRUE(rig.services.boxes.boxes().empty());
            EXPECT_EQ(rig.view.log.size(), logBefore);

            serviceDriverRequests(rig.rack, rig.services.set);
            const Strings expected =
                running ? Strings{"stop",          "disposeBuffers", "init",          "getChannels",
                                  "getSampleRate", "getBufferSize",  "createBuffers", "start"}
                        : Strings{"stop",          "disposeBuffers", "init",         "getChannels",
                                  "getSampleRate", "getBufferSize",  "createBuffers"};
            EXPECT_EQ(driver.calls(), expected);
            EXPECT_EQ(rig.rack.audioRunning.load(), running);
            EXPECT_TRUE(rig.rack.buffersCreated);
            // The set-up's informational boxes went to the log instead.
            EXPECT_TRUE(rig.services.boxes.boxes().empty());
            EXPECT_EQ(count(rig.view.log, row.logLine), 1u);
            EXPECT_EQ(count(rig.view.log, "ASIO driver reset"), 1u);
            EXPECT_EQ(rig.view.inputPairEntries.size(), 1u);

            // Taken once.
            driver.clearCalls();
            serviceDriverRequests(rig.rack, rig.services.set);
            EXPECT_TRUE(driver.calls().empty());
            if (running)
                stopAudio(rig.rack);
        }
    }
}

TEST(DriverMessages, ARateChangeFromABareThreadIsReportedOnTheUserInterfaceThread) {
    RackTestRig rig;
    FakeAsioDriver& driver = rig.choose(FakeAsioConfig{});
    driver.clearCalls();
    rig.services.boxes.clear();
    SenderWork work{driver.callbacks(), {0, 0, 0}, true};
    send(work);
    send(work); // twice before the user-interface thread looks: one box
    EXPECT_TRUE(rig.services.boxes.boxes().empty());
    serviceDriverRequests(rig.rack, rig.services.set);
    serviceDriverRequests(rig.rack, rig.services.set);
    ASSERT_EQ(rig.services.boxes.boxes().size(), 1u);
    EXPECT_EQ(rig.services.boxes.boxes()[0].text,
              "ASIO: sample rate changed! Not supported in this application!");
    EXPECT_EQ(rig.services.boxes.boxes()[0].title, "ASIO error");
    EXPECT_TRUE(driver.calls().empty()); // the rack keeps its rate: no reset
    EXPECT_EQ(rig.rack.sampleRate, 48000.0);
}

} // namespace
