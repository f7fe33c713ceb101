// The hand-over between driver control and the buffer switch under a driver thread that calls
// back all the time, started or not: start, stop and driver changes never free what a buffer
// switch is using, and no buffer switch touches the driver after Stop. Meant for the TSan tree.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "audio/RackCycle.h"
#include "audio/RackTestRig.h"
#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"

namespace {

// Waits until the driver thread has made `count` more calls; false after a generous limit.
bool waitForCallbacks(FakeAsioDriver& driver, long count) {
    const long target = driver.callbackCount.load() + count;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (driver.callbackCount.load() < target) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(HandOver, StartStopAndDriverChangesAgainstAThreadCallingBack) {
    RackTestRig rig;
    RecorderLibrary gain("trivial_gain");
    ASSERT_TRUE(gain.valid());
    RigSlots plugs(rig);
    ASSERT_NE(plugs[0]->loadPlugin(gain.path().c_str()), 0);
    ASSERT_NE(plugs[9]->loadPlugin(gain.path().c_str()), 0);

    FakeAsioConfig c;
    c.inputs = 8;
    c.outputs = 8;
    c.inputType = c.outputType = ASIOSTInt32LSB;
    c.minimumSize = 64;
    FakeAsioDriver& driver = rig.choose(c);
    driver.startCallbackThread();

    for (int round = 0; round < 400; ++round) {
        startAudio(rig.rack, rig.services.set);
        ASSERT_TRUE(waitForCallbacks(driver, 3)) << "round " << round;
        const long readyBefore = driver.outputReadyCount.load();
        ASSERT_TRUE(waitForCallbacks(driver, 2));
        EXPECT_GT(driver.outputReadyCount.load(), readyBefore) << "round " << round;

        if (round % 10 == 9) {
            // The same entry again: tear-down and set-up while the thread keeps calling.
            changeDriver(rig.rack, rig.services.set);
            ASSERT_TRUE(rig.rack.buffersCreated);
        } else {
            stopAudio(rig.rack);
        }
        EXPECT_FALSE(rig.rack.audioRunning.load());
        for (float* b : rig.rack.chainBuffers)
            EXPECT_EQ(b, nullptr);
        // After the hand-over no buffer switch reaches the driver's outputs any more.
        const long readyAfterStop = driver.outputReadyCount.load();
        ASSERT_TRUE(waitForCallbacks(driver, 3));
        EXPECT_EQ(driver.outputReadyCount.load(), readyAfterStop) << "round " << round;
    }
    driver.stopCallbackThread();
    EXPECT_FALSE(bufferSwitchActive(rig.rack));
}
