// The host callback: every answer a plug-in asks for, asked by the recorder fixture from
// inside its open, its process call and its editor; the slot found for the plug-in's own
// effect, for a wrapper's inner effect and for a null one; and the answers without a slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

class HostCallbackTest : public ::testing::Test {
  protected:
    TestServices testServices;
};

// Adds a question to the fixture and returns its index.
int ask(RecorderControl& control, RecorderAskMoment moment, int opcode,
        RecorderAskEffect asEffect = kAskAsItself, const char* text = "", int index = 0) {
    RecorderQuestion& q = control.questions[control.questionCount];
    q = RecorderQuestion{};
    q.moment = moment;
    q.asEffect = asEffect;
    q.opcode = opcode;
    q.index = index;
    std::snprintf(q.text, sizeof q.text, "%s", text);
    return control.questionCount++;
}

void runBlocks(VstPlug& plug, int count, int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left);
    float* channels[2] = {left.data(), right.data()};
    // The driver's own thread, as in the rack.
    std::thread audio([&] {
        for (int i = 0; i < count; ++i)
            plug.processBlock(channels, channels, frames);
    });
    audio.join();
}

TEST_F(HostCallbackTest, AnswersWithoutASlot) {
    AEffect orphan = {}; // resvd1 still null, as inside the entry function
    AEffect foreign = {};
    foreign.resvd1 = static_cast<VstIntPtr>(0xFFFFFFF0u); // never followed
    for (AEffect* effect : {static_cast<AEffect*>(nullptr), &orphan, &foreign}) {
        EXPECT_EQ(2400, hostCallback(effect, audioMasterVersion, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0x54455354, hostCallback(effect, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterAutomate, 1, 0, nullptr, 0.5f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterIdle, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterGetTime, 0, 0xFFFF, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f));
        EXPECT_EQ(0, hostCallback(effect, audioMasterSizeWindow, 300, 200, nullptr, 0.0f));
        EXPECT_EQ(kVstProcessLevelUser,
                  hostCallback(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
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

TEST_F(HostCallbackTest, OpcodesTheRackDoesNotServeAnswerZero) {
    VstPlug plug{testServices.set};
    AEffect effect = {};
    effect.resvd1 = reinterpret_cast<VstIntPtr>(&plug);
    for (int opcode :
         {static_cast<int>(audioMasterWantMidi), 5, static_cast<int>(audioMasterProcessEvents),
          static_cast<int>(audioMasterIOChanged), 9999, -1})
        EXPECT_EQ(0, hostCallback(&effect, opcode, 1, 1, nullptr, 1.0f)) << opcode;
}

// Everything a plug-in asks while it opens: the host's version, names and wishes, and the
// slot's rate and block size, stopped and then with audio running at the driver's.
TEST_F(HostCallbackTest, AnswersAPluginAsksWhileItOpens) {
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    RecorderControl& c = recorder.control();
    const struct {
        int opcode;
        const char* text;
        VstIntPtr answer;
        const char* answerText;
    } rows[] = {
        {audioMasterVersion, "", 2400, ""},
        {audioMasterGetSampleRate, "", 44100, ""},
        {audioMasterGetBlockSize, "", 1024, ""},
        {audioMasterGetCurrentProcessLevel, "", kVstProcessLevelUser, ""},
        {audioMasterGetVendorString, "", 1, "Velmora"},
        {audioMasterGetProductString, "", 1, "Zarn"},
        {audioMasterGetVendorVersion, "", 100, ""},
        {audioMasterBeginEdit, "", 1, ""},
        {audioMasterEndEdit, "", 1, ""},
        {audioMasterCanDo, "sendVstEvents", 1, ""},
        {audioMasterCanDo, "sendVstMidiEvent", 1, ""},
        {audioMasterCanDo, "sendVstTimeInfo", 1, ""},
        {audioMasterCanDo, "receiveVstEvents", 1, ""},
        {audioMasterCanDo, "receiveVstMidiEvent", 1, ""},
        {audioMasterCanDo, "sizeWindow", 1, ""},
        {audioMasterCanDo, "supplyIdle", 1, ""},
        {audioMasterCanDo, "offline", -1, ""},
        {audioMasterCanDo, "openFileSelector", -1, ""},
        {audioMasterCanDo, "", -1, ""},
    };
    for (const auto& row : rows)
        ask(c, kAskInOpen, row.opcode, kAskAsItself, row.text);
    // The same rate and size asked with a wrapper's inner effect and with a null one: the
    // slot that is loading answers.
    const int innerRate = ask(c, kAskInOpen, audioMasterGetSampleRate, kAskAsInner);
    const int nullSize = ask(c, kAskInOpen, audioMasterGetBlockSize, kAskAsNull);

    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        const RecorderQuestion& q = c.questions[i];
        SCOPED_TRACE(std::to_string(rows[i].opcode) + " " + rows[i].text);
        EXPECT_EQ(1, q.asked);
        EXPECT_EQ(rows[i].answer, q.answer);
        EXPECT_STREQ(rows[i].answerText, q.answerText);
    }
    EXPECT_EQ(44100, c.questions[innerRate].answer);
    EXPECT_EQ(1024, c.questions[nullSize].answer);

    // Audio runs at 48 kHz in blocks of 256: a plug-in loaded now is told those.
    plug.prepareAudio(48000, 256);
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    EXPECT_EQ(48000, c.questions[1].answer);
    EXPECT_EQ(256, c.questions[2].answer);
    EXPECT_EQ(48000, c.questions[innerRate].answer);
    EXPECT_EQ(256, c.questions[nullSize].answer);
}

// On the audio thread: the real-time level, and the time info of the slot, whose position
// advances by the frames processed and whose rate is the running one; no transport flags.
TEST_F(HostCallbackTest, TimeInfoAndProcessLevelOnTheAudioThread) {
    RecorderLibrary recorder("recorder");
    RecorderControl& c = recorder.control();
    const int level = ask(c, kAskInProcess, audioMasterGetCurrentProcessLevel);
    const int time = ask(c, kAskInProcess, audioMasterGetTime);
    const int innerTime = ask(c, kAskInProcess, audioMasterGetTime, kAskAsInner);
    const int innerRate = ask(c, kAskInProcess, audioMasterGetSampleRate, kAskAsInner);
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    plug.prepareAudio(48000, 256);

    runBlocks(plug, 3, 256);
    EXPECT_EQ(3, c.questions[time].asked);
    EXPECT_EQ(kVstProcessLevelRealtime, c.questions[level].answer);
    EXPECT_EQ(reinterpret_cast<VstIntPtr>(&plug.timeInfo), c.questions[time].answer);
    // Asked inside the third block: two blocks of 256 frames lie behind it.
    EXPECT_EQ(512.0, c.questions[time].samplePos);
    EXPECT_EQ(48000.0, c.questions[time].sampleRate);
    EXPECT_EQ(0, c.questions[time].timeFlags);
    EXPECT_EQ(c.questions[time].answer, c.questions[innerTime].answer);
    EXPECT_EQ(48000, c.questions[innerRate].answer);
    // The same question off the audio thread is the user level.
    EXPECT_EQ(kVstProcessLevelUser,
              hostCallback(recorder.control().effect, audioMasterGetCurrentProcessLevel, 0, 0,
                           nullptr, 0.0f));

    // A new start begins the clock again.
    plug.audioStopped();
    plug.prepareAudio(44100, 128);
    runBlocks(plug, 1, 128);
    EXPECT_EQ(0.0, c.questions[time].samplePos);
    EXPECT_EQ(44100.0, c.questions[time].sampleRate);
    EXPECT_EQ(128.0, plug.timeInfo.samplePos);
}

TEST_F(HostCallbackTest, SlotIsFoundThroughItsOwnEffect) {
    RecorderLibrary recorder("recorder_editor");
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    AEffect* effect = recorder.control().effect;
    audioMasterCallback host = recorder.control().host;
    ASSERT_EQ(&hostCallback, host);
    // A plug-in that overwrote resvd1 is still known by its record.
    effect->resvd1 = static_cast<VstIntPtr>(0xFFFFFFF0u);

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

// The plug-in says its programs changed: the slot reads the names again on the UI thread,
// keeps the current program, and tells the panel through the version count.
TEST_F(HostCallbackTest, UpdateDisplayRereadsTheProgramNames) {
    RecorderLibrary recorder("eight_programs");
    VstPlug plug{testServices.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    plug.setProgram(5);
    const std::uint32_t version = plug.programNamesVersion;
    std::snprintf(recorder.control().programNames[2], kRecorderNameBytes, "Renamed Inside");

    EXPECT_EQ(
        1, hostCallback(recorder.control().effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f));
    char name[kProgramNameBytes];
    plug.getProgramName(2, name);
    EXPECT_STREQ("Deep Bass", name); // nothing changes on the plug-in's thread

    plug.takeDisplayChange();
    plug.getProgramName(2, name);
    EXPECT_STREQ("Renamed Inside", name);
    EXPECT_EQ(5, plug.getProgram());
    EXPECT_EQ(version + 1, plug.programNamesVersion);
    plug.takeDisplayChange(); // taken once
    EXPECT_EQ(version + 1, plug.programNamesVersion);
}

} // namespace
