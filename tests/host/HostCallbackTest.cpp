// The host callback: every opcode's answer, the slot found through resvd1, and the null
// effect rules.
#include <gtest/gtest.h>

#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

class HostCallbackTest : public ::testing::Test {
  protected:
    ScopedTestServices testServices;
};

TEST_F(HostCallbackTest, AnswersWithoutASlot) {
    AEffect orphan = {}; // resvd1 still null, as inside the entry function
    for (AEffect* effect : {static_cast<AEffect*>(nullptr), &orphan}) {
        EXPECT_EQ(2, hostCallback(effect, audioMasterVersion, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0x54455354, hostCallback(effect, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterAutomate, 1, 0, nullptr, 0.5f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterIdle, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterGetTime, 0, 0xFFFF, nullptr, 0.0f));
    }
}

TEST_F(HostCallbackTest, PinsZeroAndOneAreConnected) {
    const struct {
        int pin;
        VstIntPtr answer;
    } rows[] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {-1, 1}};
    for (const auto& row : rows)
        for (VstIntPtr isOutput : {0, 1})
            EXPECT_EQ(row.answer, hostCallback(nullptr, audioMasterPinConnected, row.pin, isOutput,
                                               nullptr, 0.0f))
                << row.pin;
}

TEST_F(HostCallbackTest, OtherOpcodesAnswerZero) {
    VstPlug plug;
    AEffect effect = {};
    effect.resvd1 = reinterpret_cast<VstIntPtr>(&plug);
    for (int opcode :
         {static_cast<int>(audioMasterWantMidi), 5, static_cast<int>(audioMasterProcessEvents),
          static_cast<int>(audioMasterIOChanged), static_cast<int>(audioMasterSizeWindow),
          static_cast<int>(audioMasterGetSampleRate), static_cast<int>(audioMasterGetBlockSize),
          static_cast<int>(audioMasterGetVendorString), static_cast<int>(audioMasterCanDo),
          static_cast<int>(audioMasterUpdateDisplay), static_cast<int>(audioMasterBeginEdit),
          static_cast<int>(audioMasterEndEdit), 9999, -1})
        EXPECT_EQ(0, hostCallback(&effect, opcode, 1, 1, nullptr, 1.0f)) << opcode;
}

TEST_F(HostCallbackTest, SlotIsFoundThroughResvd1) {
    RecorderLibrary recorder("recorder_editor");
    VstPlug plug;
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    AEffect* effect = recorder.control().effect;
    audioMasterCallback host = recorder.control().host;
    ASSERT_EQ(&hostCallback, host);

    // The time info is the slot's own record, the same for every filter.
    const VstIntPtr time = host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(reinterpret_cast<VstIntPtr>(&plug.timeInfo), time);
    EXPECT_EQ(time,
              host(effect, audioMasterGetTime, 0, kVstTempoValid | kVstPpqPosValid, nullptr, 0.0f));
    EXPECT_EQ(reinterpret_cast<VstTimeInfo*>(time), plug.getTimeInfo(0x7FFFFFFF));
    const VstTimeInfo& info = *reinterpret_cast<VstTimeInfo*>(time);
    EXPECT_EQ(44100.0, info.sampleRate);
    EXPECT_EQ(120.0, info.tempo);
    EXPECT_EQ(4, info.timeSigNumerator);
    EXPECT_EQ(4, info.timeSigDenominator);
    EXPECT_EQ(0.0, info.samplePos);
    EXPECT_EQ(0, info.flags);

    // Idle reaches the open editor of the calling slot.
    plug.editorOpen = true;
    recorder.resetLog();
    EXPECT_EQ(0, host(effect, audioMasterIdle, 0, 0, nullptr, 0.0f));
    ASSERT_EQ(1u, recorder.callsOf(kRecordDispatcher, effEditIdle).size());

    // Automation is accepted and changes nothing.
    recorder.resetLog();
    EXPECT_EQ(0, host(effect, audioMasterAutomate, 1, 0, nullptr, 0.25f));
    EXPECT_EQ(0, recorder.control().callCount);
    plug.editorOpen = false;
}

} // namespace
