// The driver's messages as the ASIO driver for Wine sends them: from a bare POSIX thread that
// is no Windows thread, where the callbacks may do nothing but plain memory work; the
// user-interface thread then acts on them: latencies read again, a buffer size checked, a
// resync handed to the next block, a reset carried out (but never in a loop).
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

const Strings kReset = {"stop",          "disposeBuffers", "init",
                        "getChannels",   "getSampleRate",  "getBufferSize",
                        "createBuffers", "getLatencies",   "start"};

std::size_t countStarting(const Strings& lines, const std::string& start) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.compare(0, start.size(), start) == 0;
    }));
}

// What each message makes the user-interface thread do with a running driver of 64 frames
// (offering 64 to 2048, preferring 256): only a reset request, a size the driver names in
// place of the rack's, or a size no longer offered tears the driver down.
TEST(DriverMessages, EachMessageFromABareThreadIsActedOnByTheUserInterfaceThread) {
    const struct {
        const char* name;
        long selector;
        long value;
        long newMinimum; // the driver's minimum size once it sent the message
        Strings calls;   // of the user-interface thread, as it acts on the message
        Strings log;
        bool resync;
    } rows[] = {
        {"latencies, unchanged", kAsioLatenciesChanged, 0, 64, {"getLatencies"}, {}, false},
        {"buffer size, the rack's named",
         kAsioBufferSizeChange,
         64,
         64,
         {"getBufferSize"},
         {"ASIO driver changed its buffer size: it offers 64 to 2048 frames (preferred 256); the "
          "rack goes on at 64"},
         false},
        {"buffer size, another named",
         kAsioBufferSizeChange,
         128,
         64,
         [] {
             Strings calls{"getBufferSize"};
             calls.insert(calls.end(), kReset.begin(), kReset.end());
             return calls;
         }(),
         {"ASIO driver changed its buffer size: 128 frames; the rack resets it",
          "ASIO driver reset"},
         false},
        {"buffer size, the rack's no longer offered",
         kAsioBufferSizeChange,
         0,
         96,
         [] {
             Strings calls{"getBufferSize"};
             calls.insert(calls.end(), kReset.begin(), kReset.end());
             return calls;
         }(),
         {"ASIO driver changed its buffer size: 256 frames, no longer offering the rack's; the "
          "rack resets it",
          "ASIO driver reset"},
         false},
        {"resync",
         kAsioResyncRequest,
         0,
         64,
         {},
         {"ASIO driver asked for a resync: the time starts again from its position"},
         true},
        {"reset",
         kAsioResetRequest,
         0,
         64,
         kReset,
         {"ASIO driver asked for a reset", "ASIO driver reset"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RackTestRig rig;
        FakeAsioDriver& driver = rig.choose(FakeAsioConfig{});
        startAudio(rig.rack, rig.services.set);
        ASIOCallbacks* callbacks = driver.callbacks();
        ASSERT_NE(callbacks, nullptr);
        driver.clearCalls();
        rig.services.boxes.clear();
        rig.view.log.clear();
        driver.config.minimumSize = row.newMinimum;

        SenderWork work{callbacks, {row.selector, row.value, -7}, false};
#if defined(ZARN_COUNTS_ALLOCATIONS)
        // The thread's own creation is counted too; the callback itself adds nothing, so the
        // count is the same as for a thread that asks an unknown selector, which only answers
        // 0 (after a first such thread, which lets the thread library set up).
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
        EXPECT_TRUE(rig.view.log.empty());
        EXPECT_FALSE(rig.rack.resyncRequested.load());

        serviceDriverRequests(rig.rack, rig.services.set, 1000);
        const bool resets = row.calls.size() > 2;
        EXPECT_EQ(driver.calls(), row.calls);
        for (const std::string& line : row.log)
            EXPECT_EQ(count(rig.view.log, line), 1u) << line;
        // A reset goes on playing at the driver's new size; every other message leaves audio
        // as it was, with no line that says reset.
        EXPECT_TRUE(rig.rack.audioRunning.load());
        EXPECT_EQ(rig.rack.blockSize, row.newMinimum);
        EXPECT_EQ(rig.rack.resyncRequested.load(), row.resync);
        // The set-up's informational boxes of a reset went to the log instead.
        EXPECT_TRUE(rig.services.boxes.boxes().empty());
        if (!resets) {
            EXPECT_EQ(countStarting(rig.view.log, "ASIO driver reset"), 0u);
        }

        // Taken once; the same message again says nothing new.
        driver.clearCalls();
        serviceDriverRequests(rig.rack, rig.services.set, 1000);
        EXPECT_TRUE(driver.calls().empty());
        if (!resets) {
            rig.view.log.clear();
            send(work);
            serviceDriverRequests(rig.rack, rig.services.set, 2000);
            EXPECT_TRUE(rig.view.log.empty());
        }
        stopAudio(rig.rack);
    }
}

TEST(DriverMessages, ChangedLatenciesAreReadAgainAndLoggedOnceWithoutAReset) {
    RackTestRig rig;
    FakeAsioDriver& driver = rig.choose(FakeAsioConfig{});
    startAudio(rig.rack, rig.services.set);
    driver.clearCalls();
    rig.view.log.clear();
    driver.config.outputLatency = 320;
    for (int i = 0; i < 3; ++i) {
        driver.callbacks()->asioMessage(kAsioLatenciesChanged, 0, nullptr, nullptr);
        serviceDriverRequests(rig.rack, rig.services.set, 1000u * static_cast<unsigned>(i));
    }
    EXPECT_EQ(rig.view.log,
              Strings{"ASIO driver changed its latencies: input 64, output 320 frames"});
    EXPECT_EQ(driver.calls(), (Strings{"getLatencies", "getLatencies", "getLatencies"}));
    EXPECT_TRUE(rig.rack.audioRunning.load());
    stopAudio(rig.rack);
}

// A driver that asks for a reset after every start, as one that reconnects its ports does.
class RepeatedResets : public ::testing::Test {
  protected:
    RackTestRig rig;
    FakeAsioDriver* driver = nullptr;

    void SetUp() override {
        driver = &rig.choose(FakeAsioConfig{});
        startAudio(rig.rack, rig.services.set);
        rig.view.log.clear();
    }
    void TearDown() override { rig.releaseDriver(); }
    // One request at `nowMs`; true when it reset the driver.
    bool ask(std::uint64_t nowMs) {
        driver->clearCalls();
        driver->callbacks()->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
        serviceDriverRequests(rig.rack, rig.services.set, nowMs);
        const Strings calls = driver->calls();
        return std::count(calls.begin(), calls.end(), "disposeBuffers") == 1;
    }
};

TEST_F(RepeatedResets, OneThatChangedNothingIsCarriedOutOnceMoreThenIgnoredUntilStartStop) {
    EXPECT_TRUE(ask(1000));
    EXPECT_TRUE(ask(1100)); // once more: the driver may have needed the first to settle
    EXPECT_FALSE(ask(1200));
    EXPECT_FALSE(ask(1300));
    EXPECT_FALSE(ask(60000)); // ignored however late, until the user acts
    EXPECT_EQ(count(rig.view.log, "ASIO driver reset"), 2u);
    EXPECT_EQ(count(rig.view.log, "ignoring repeated reset requests from the driver"), 1u);
    EXPECT_EQ(count(rig.view.log, "ASIO driver asked for a reset"), 3u);
    EXPECT_TRUE(rig.rack.audioRunning.load()) << "the rack plays on";
    // A new buffer size that would need a reset is ignored with them, without a line.
    const std::size_t lines = rig.view.log.size();
    driver->clearCalls();
    driver->callbacks()->asioMessage(kAsioBufferSizeChange, 128, nullptr, nullptr);
    serviceDriverRequests(rig.rack, rig.services.set, 60100);
    EXPECT_EQ(driver->calls(), Strings{"getBufferSize"});
    EXPECT_EQ(rig.view.log.size(), lines);

    // Stop and Start: the driver is heard again.
    stopAudio(rig.rack);
    startAudio(rig.rack, rig.services.set);
    EXPECT_TRUE(ask(61000));
    EXPECT_TRUE(ask(61100));
    EXPECT_FALSE(ask(61200));

    // Choosing the driver again as well.
    changeDriver(rig.rack, rig.services.set);
    rig.services.boxes.clear();
    EXPECT_TRUE(ask(62000));
    EXPECT_TRUE(ask(62100));
    EXPECT_FALSE(ask(62200));
    EXPECT_FALSE(rig.rack.audioRunning.load()); // the new choice was not started
}

TEST_F(RepeatedResets, OnesFarApartOrAfterAResetThatChangedSomethingAreAllCarriedOut) {
    for (std::uint64_t at = 1000; at < 60000; at += 6000)
        EXPECT_TRUE(ask(at)) << at;
    // Every reset brings a new buffer size: each is a real one, however close.
    for (long step = 1; step <= 4; ++step) {
        driver->config.minimumSize = 64 + 32 * step;
        EXPECT_TRUE(ask(70000 + static_cast<std::uint64_t>(step)));
        EXPECT_EQ(rig.rack.blockSize, 64 + 32 * step);
    }
    // Once nothing changes any more, one more, then they are ignored.
    EXPECT_TRUE(ask(70010));
    EXPECT_TRUE(ask(70020));
    EXPECT_FALSE(ask(70030));
    EXPECT_EQ(count(rig.view.log, "ignoring repeated reset requests from the driver"), 1u);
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
    serviceDriverRequests(rig.rack, rig.services.set, 0);
    serviceDriverRequests(rig.rack, rig.services.set, 0);
    ASSERT_EQ(rig.services.boxes.boxes().size(), 1u);
    EXPECT_EQ(rig.services.boxes.boxes()[0].text,
              "ASIO: sample rate changed! Not supported in this application!");
    EXPECT_EQ(rig.services.boxes.boxes()[0].title, "ASIO error");
    EXPECT_TRUE(driver.calls().empty()); // the rack keeps its rate: no reset
    EXPECT_EQ(rig.rack.sampleRate, 48000.0);
}

} // namespace
