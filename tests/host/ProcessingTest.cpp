// Slot processing and MIDI events: untouched buffers for empty, loading and bypassed slots,
// events and control changes, long blocks, accumulating plug-ins, scratch channels, switching
// on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/ParameterView.h"
#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

namespace {

// Two channels of one block, filled with a pattern no plug-in result matches by chance.
struct Block {
    // Frame i holds 0.001 * (i + 1) on the left and -0.002 * (i + 1) on the right, so frame 0 is
    // 0.001 and -0.002. No sample is zero and the channels differ in sign and size, which makes a
    // cleared buffer or swapped channels show up.
    explicit Block(int frames) : left(frames), right(frames) {
        for (int i = 0; i < frames; ++i) {
            left[i] = 0.001f * static_cast<float>(i + 1);
            right[i] = -0.002f * static_cast<float>(i + 1);
        }
        // The pointers aim at this object's own vectors. A copied Block gets its own samples but
        // keeps the source's pointers, so the tests use copies only as snapshots to compare with
        // and pass just the original's pointers to processBlock.
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<float> left, right;
    float* pointers[2];
    int frames() const { return static_cast<int>(left.size()); }
    // Compares bytes, not values, so even 0.0 turned into -0.0 counts as a change. The length
    // comes from this block, so the other one must hold at least as many frames.
    bool sameBits(const Block& other) const {
        return std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0 &&
               std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
    }
};

// The services are built anew for each test and outlive the slots declared in the test bodies,
// which are handed testServices.set when they are built.
class ProcessingTest : public ::testing::Test {
  protected:
    TestServices testServices;
};

// Runs the same check in three states: 0 is a slot with nothing loaded, 1 a loaded slot with a
// hand-over change held, 2 a loaded slot that is bypassed. Each round has its own slot.
TEST_F(ProcessingTest, EmptyNotReadyAndBypassedSlotsLeaveTheBuffersBitIdentical) {
    RecorderLibrary recorder("recorder");
    // With a gain of 3 a block that went through the plug-in by mistake cannot come out equal to
    // its input.
    recorder.control().gain = 3.0f;
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state);
        VstPlug plug{testServices.set};
        if (state > 0) {
            ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
        }
        // A change held here, as a load or unload would hold it.
        std::unique_ptr<SlotHandOver::Change> change;
        // Kept on the heap so that the change stays held after this branch. It is declared after
        // the slot and is therefore released before the slot is destroyed at the end of the round.
        if (state == 1)
            change = std::make_unique<SlotHandOver::Change>(plug.handOver);
        if (state == 2)
            plug.bypassed.store(true);
        recorder.resetLog();
        Block block(256);
        const Block before = block;
        plug.processBlock(block.pointers, block.pointers, block.frames());
        EXPECT_TRUE(block.sameBits(before));
        EXPECT_EQ(0u, recorder.callsOf(kRecordProcessReplacing).size());
        // The early ways out of processBlock must clear the running mark too, or a later change
        // could not tell that the block is over.
        EXPECT_FALSE(plug.handOver.blockRunning());
    }
}

// One note is queued, then a block runs while a change is held and a second one after it. Had the
// first block taken the note from the queue, the second would have nothing to deliver.
TEST_F(ProcessingTest, NotReadySlotKeepsItsEventsQueued) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    plug.midiMessage(0x90, 60, 100, 0);
    Block block(64);
    {
        // The inner scope ends the change before the next block, which makes the slot ready again.
        SlotHandOver::Change change(plug.handOver);
        plug.processBlock(block.pointers, block.pointers, 64);
    }
    recorder.resetLog();
    plug.processBlock(block.pointers, block.pointers, 64);
    const auto events = recorder.callsOf(kRecordDispatcher, effProcessEvents);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(1, events[0].numEvents);
}

TEST_F(ProcessingTest, ReplacingPluginProcessesInPlace) {
    RecorderLibrary recorder("recorder");
    // Halving is exact in binary floating point for these samples, so the results below can be
    // compared for equality without a tolerance.
    recorder.control().gain = 0.5f;
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();
    Block block(128);
    const Block before = block;
    plug.processBlock(block.pointers, block.pointers, 128);
    const auto calls = recorder.callsOf(kRecordProcessReplacing);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(128, calls[0].frames);
    // The plug-in must get the caller's own buffers for input and output, not scratch copies. One
    // side is checked on each channel.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.left.data()), calls[0].inputPointer[0]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.right.data()), calls[0].outputPointer[1]);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(before.left[i] * 0.5f, block.left[i]);
        EXPECT_EQ(before.right[i] * 0.5f, block.right[i]);
    }
}

// The block run under bypass has to empty the queue of the note-on. If the note stayed there, it
// would sound late, as soon as bypass goes off.
TEST_F(ProcessingTest, EventsQueuedWhileBypassedAreDroppedAtTheNextBlock) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    plug.bypassed.store(true);
    plug.midiMessage(0x90, 60, 100, 0);
    Block block(64);
    plug.processBlock(block.pointers, block.pointers, 64);
    plug.bypassed.store(false);
    // Cleared after bypass goes off, so the counts cover the second block alone: no events, but
    // one processing call that shows the plug-in is running again.
    recorder.resetLog();
    plug.processBlock(block.pointers, block.pointers, 64);
    EXPECT_EQ(0u, recorder.callsOf(kRecordDispatcher, effProcessEvents).size());
    EXPECT_EQ(1u, recorder.callsOf(kRecordProcessReplacing).size());
}

// A note held when bypass came on: its note-off (and whatever else ends notes) still reaches
// the plug-in, so the note does not sound again when bypass goes off; note-ons stay dropped
// and the chain's signal passes untouched. The plug-in then runs unheard until its output
// falls silent, so no release is left frozen in it, or for five seconds at most.
TEST_F(ProcessingTest, WhatEndsNotesReachesABypassedPluginWhichPlaysItsReleaseUnheard) {
    RecorderLibrary recorder("recorder");
    recorder.control().gain = 3.0f; // its output is its input, three times
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    // The rate and block size set here decide how many blocks five seconds are in the last part of
    // the test.
    plug.prepareAudio(48000, 64);
    plug.midiMessage(0x90, 60, 100, 0);
    plug.midiMessage(0x90, 62, 100, 0);
    Block block(64);
    // Delivers both note-ons while the slot is still active, so the plug-in really holds notes 60
    // and 62 when bypass comes on.
    plug.processBlock(block.pointers, block.pointers, 64);

    plug.bypassed.store(true);
    recorder.resetLog();
    Block bypassed(64);
    const Block before = bypassed;
    // Has to come before the messages below, because a suspend discards what is already queued.
    plug.suspendAudio();                // queues controller 126, as a stop does
    plug.midiMessage(0x90, 64, 100, 3); // dropped
    plug.midiMessage(0x80, 60, 0, 5);
    plug.midiMessage(0x91, 62, 0, 6); // a note-on of velocity 0
    plug.midiMessage(0xE0, 0, 80, 7); // pitch bend: dropped
    plug.processBlock(bypassed.pointers, bypassed.pointers, 64);
    EXPECT_TRUE(bypassed.sameBits(before));
    const auto calls = recorder.callsOf(kRecordDispatcher, effProcessEvents);
    ASSERT_EQ(1u, calls.size());
    const auto events = recorder.eventsOf(calls[0]);
    ASSERT_EQ(3u, events.size());
    // Five messages are waiting, and the note-on for 64 and the pitch bend are filtered out. The
    // other three keep the order in which they were queued.
    const unsigned char expected[3][3] = {{0xB0, 126, 0}, {0x80, 60, 0}, {0x91, 62, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[static_cast<std::size_t>(i)].midiData[0], expected[i][0]);
        EXPECT_EQ(events[static_cast<std::size_t>(i)].midiData[1], expected[i][1]);
    }
    const auto runs = recorder.callsOf(kRecordProcessReplacing);
    ASSERT_EQ(1u, runs.size()) << "the plug-in runs a block after its events";
    // The plug-in's output must go somewhere other than the chain's buffer, otherwise its release
    // would be heard and the bypassed signal overwritten.
    EXPECT_NE(runs[0].outputPointer[0], reinterpret_cast<std::uintptr_t>(bypassed.left.data()));

    // Silence in, silence out: one more block, then the plug-in rests.
    Block silent(64);
    // The plug-in's output is three times its input, so a zero input gives a zero output. The
    // first of the three blocks still runs it and finds the silence; the other two leave it alone.
    std::fill(silent.left.begin(), silent.left.end(), 0.0f);
    std::fill(silent.right.begin(), silent.right.end(), 0.0f);
    recorder.resetLog();
    for (int i = 0; i < 3; ++i)
        plug.processBlock(silent.pointers, silent.pointers, 64);
    EXPECT_EQ(1u, recorder.callsOf(kRecordProcessReplacing).size());

    // A plug-in that never falls silent runs unheard for five seconds, then rests.
    plug.midiMessage(0x80, 64, 0, 0);
    recorder.resetLog();
    // The input is never zero here, so the output never falls silent and only the time limit can
    // stop the runs. 4000 blocks of 64 frames are about 5.33 seconds at 48000, which goes past the
    // limit.
    for (int i = 0; i < 4000; ++i)
        plug.processBlock(bypassed.pointers, bypassed.pointers, 64);
    EXPECT_TRUE(bypassed.sameBits(before));
    // 5 * 48000 / 64 is 3750 runs, so the last 250 of the 4000 blocks pass without the plug-in.
    EXPECT_EQ(5u * 48000u / 64u, recorder.callsOf(kRecordProcessReplacing).size());
    EXPECT_FALSE(recorder.control().overflowed) << "the recorder's log held every call";
}

TEST_F(ProcessingTest, MessagesForAnEmptySlotAreNotQueued) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.midiMessage(0x90, 60, 100, 0);
    plug.midiMessage(0xB0, 7, 127, 0);
    // Both kinds of message are counted as refused, the note and the control change. Loading a
    // plug-in afterwards must not bring them back.
    EXPECT_EQ(2u, plug.refusedMessages.load());
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();
    Block block(64);
    plug.processBlock(block.pointers, block.pointers, 64);
    EXPECT_EQ(0u, recorder.callsOf(kRecordDispatcher, effProcessEvents).size());
}

// The controller number is the parameter index and its value is divided by 128: 127 gives
// 0.9921875 and 64 gives 0.5, so 1.0 is never reached. The parameter is set during midiMessage
// itself, with no block needed.
TEST_F(ProcessingTest, ControlChangeSetsTheParameterAndIsNeverQueued) {
    RecorderLibrary recorder("recorder");
    // Parameters 0 to 15 exist, which makes controller 16 the first one out of range.
    recorder.control().numParams = 16;
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();
    plug.midiMessage(0xB0, 7, 127, 0);
    EXPECT_EQ(0.9921875f, recorder.control().parameters[7]);
    plug.midiMessage(0xB3, 7, 0, 0); // any channel
    EXPECT_EQ(0.0f, recorder.control().parameters[7]);
    plug.midiMessage(0xBF, 2, 64, 0);
    EXPECT_EQ(0.5f, recorder.control().parameters[2]);
    plug.midiMessage(0xB0, 16, 99, 0); // no parameter 16: nothing happens
    const auto sets = recorder.callsOf(kRecordSetParameter);
    // Four control changes were sent and three arrive; the one for the missing parameter makes no
    // call to the plug-in at all.
    ASSERT_EQ(3u, sets.size());
    EXPECT_EQ(7, sets[0].index);
    EXPECT_EQ(0.9921875f, sets[0].opt);

    Block block(64);
    plug.processBlock(block.pointers, block.pointers, 64);
    EXPECT_EQ(0u, recorder.callsOf(kRecordDispatcher, effProcessEvents).size());
}

TEST_F(ProcessingTest, NotesBetweenTwoBlocksArriveTogetherInOrderBeforeTheAudio) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    Block block(64);
    plug.processBlock(block.pointers, block.pointers, 64);
    plug.midiMessage(0x90, 60, 100, 0);
    plug.midiMessage(0x91, 64, 90, 0);
    plug.midiMessage(0x80, 60, 0, 0);
    recorder.resetLog();
    plug.processBlock(block.pointers, block.pointers, 64);

    const auto calls = recorder.calls();
    // Exactly two calls: all three notes in one delivery, then the audio. A delivery for each
    // note, or one after the audio, would fail here.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(kRecordDispatcher, calls[0].kind);
    EXPECT_EQ(effProcessEvents, calls[0].opcode);
    // The plug-in is given the slot's own event block, not a temporary one.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&plug.eventBlock), calls[0].ptr);
    EXPECT_EQ(kRecordProcessReplacing, calls[1].kind);
    const auto events = recorder.eventsOf(calls[0]);
    const unsigned char expected[3][3] = {{0x90, 60, 100}, {0x91, 64, 90}, {0x80, 60, 0}};
    ASSERT_EQ(3u, events.size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kVstMidiType, events[i].type);
        EXPECT_EQ(24, events[i].byteSize);
        // Each event is placed at the first frame of the block, whenever it came in since the last
        // one.
        EXPECT_EQ(0, events[i].deltaFrames);
        EXPECT_EQ(0, events[i].flags);
        EXPECT_EQ(0, events[i].noteLength);
        EXPECT_EQ(0, events[i].noteOffset);
        // A short message has three bytes, and the fourth byte of the field has to be zero, not
        // left over from an earlier event.
        const unsigned char data[4] = {expected[i][0], expected[i][1], expected[i][2], 0};
        EXPECT_EQ(0, std::memcmp(data, events[i].midiData, 4));
        const unsigned char zero[4] = {};
        EXPECT_EQ(0, std::memcmp(zero, events[i].tail, 4));
    }
    // The count is back at zero after the delivery, so the next block does not send the same
    // events again.
    EXPECT_EQ(0, plug.eventBlock.numEvents);
}

TEST_F(ProcessingTest, EventsBeyondOneBlockWaitForTheNextAndAFullQueueDropsTheNewest) {
    RecorderLibrary recorder("recorder");
    recorder.control().checkSequence = 1;
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    const int sent = static_cast<int>(MidiEventQueue::kCapacity) + 100;
    // The note number wraps after 127 because a MIDI data byte has seven bits, so message 128
    // carries note 0. The last argument carries the full running number. Velocity 1 keeps each
    // message a real note-on.
    for (int i = 1; i <= sent; ++i)
        plug.midiMessage(0x90, static_cast<unsigned char>(i & 0x7F), 1, i);
    EXPECT_EQ(100u, plug.eventQueue.droppedCount());

    recorder.resetLog();
    Block block(32);
    plug.processBlock(block.pointers, block.pointers, 32);
    plug.processBlock(block.pointers, block.pointers, 32);
    // The third block shows that the queue is empty by then: there are still only two deliveries,
    // a full one and one with the remainder.
    plug.processBlock(block.pointers, block.pointers, 32);
    const auto deliveries = recorder.callsOf(kRecordDispatcher, effProcessEvents);
    ASSERT_EQ(2u, deliveries.size());
    EXPECT_EQ(kMaxBlockEvents, deliveries[0].numEvents);
    EXPECT_EQ(static_cast<int>(MidiEventQueue::kCapacity) - kMaxBlockEvents,
              deliveries[1].numEvents);
    EXPECT_EQ(static_cast<std::int64_t>(MidiEventQueue::kCapacity),
              recorder.control().sequenceReceived);
    EXPECT_EQ(0, recorder.control().sequenceErrors);
    // The last number received equals the capacity, so the 100 dropped messages were the newest.
    // Had the oldest been dropped, it would be the capacity plus 100.
    EXPECT_EQ(static_cast<int>(MidiEventQueue::kCapacity), recorder.control().sequenceLast);
}

// A block of 2048 frames exceeds the prepared 1024, so the plug-in is switched off, given rate and
// size, switched on again and only then run on the whole block.
TEST_F(ProcessingTest, LongBlockPreparesTheSlotAgainFirst) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    plug.prepareAudio(44100, 1024); // audio runs: the plug-in is on
    recorder.resetLog();
    Block block(2048);
    plug.processBlock(block.pointers, block.pointers, 2048);
    const auto calls = recorder.calls();
    ASSERT_EQ(5u, calls.size());
    const int opcodes[] = {effMainsChanged, effSetSampleRate, effSetBlockSize, effMainsChanged};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(opcodes[i], calls[i].opcode) << i;
    EXPECT_EQ(0, calls[0].value);
    EXPECT_EQ(44100, calls[1].value);
    // The sample rate goes out twice in the same call, as the integer value and as the float.
    EXPECT_EQ(44100.0f, calls[1].opt);
    EXPECT_EQ(2048, calls[2].value);
    EXPECT_EQ(1, calls[3].value);
    EXPECT_EQ(kRecordProcessReplacing, calls[4].kind);
    EXPECT_EQ(2048, calls[4].frames);
    EXPECT_EQ(2048, plug.currentBlockSize);

    // The prepared rate, not the opening one, is kept.
    plug.prepareAudio(48000, 256);
    recorder.resetLog();
    Block small(512);
    // 512 frames are too long again although 2048 were prepared before, because prepareAudio
    // brought the size down to 256.
    plug.processBlock(small.pointers, small.pointers, 512);
    const auto again = recorder.callsOf(kRecordDispatcher, effSetSampleRate);
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(48000, again[0].value);
    EXPECT_EQ(512, plug.currentBlockSize);
}

// This plug-in adds to its outputs instead of overwriting them. The slot therefore lets it write
// into cleared scratch buffers and puts the result in place of the signal.
TEST_F(ProcessingTest, AccumulatingPluginSeesClearedOutputsAndReplacesTheSignal) {
    RecorderLibrary recorder("accumulating");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    EXPECT_FALSE(plug.canReplace);
    // The second round matters: it fails if the scratch buffers still hold the first round's
    // output.
    for (int round = 0; round < 2; ++round) {
        recorder.resetLog();
        Block block(100);
        const Block before = block;
        plug.processBlock(block.pointers, block.pointers, 100);
        const auto calls = recorder.callsOf(kRecordProcess);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(0u, recorder.callsOf(kRecordProcessReplacing).size());
        // The recorded peak is that of the outputs as the plug-in found them, before it added
        // anything.
        EXPECT_EQ(0.0f, calls[0].outputPeak[0]);
        EXPECT_EQ(0.0f, calls[0].outputPeak[1]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plug.outputScratch.buffer(0)),
                  calls[0].outputPointer[0]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.left.data()), calls[0].inputPointer[0]);
        // Gain 1: the result equals the input; added onto the signal it would be twice that.
        EXPECT_TRUE(block.sameBits(before));
    }
}

TEST_F(ProcessingTest, ExtraChannelsAreTheSlotsSilentScratchBuffers) {
    RecorderLibrary recorder("four_in");
    // Set before the load, so that the slot counts four channels on both sides. The caller
    // supplies only two of them.
    recorder.control().numOutputs = 4;
    recorder.control().channelOffset = 1.0f; // channel c gets c added
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    ASSERT_EQ(4, plug.channelCount);
    recorder.resetLog();
    Block block(64);
    const Block before = block;
    plug.processBlock(block.pointers, block.pointers, 64);
    const auto calls = recorder.callsOf(kRecordProcessReplacing);
    ASSERT_EQ(1u, calls.size());
    const RecorderCall& c = calls[0];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.left.data()), c.inputPointer[0]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.right.data()), c.inputPointer[1]);
    for (int ch = 2; ch < 4; ++ch) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plug.inputScratch.buffer(ch)),
                  c.inputPointer[ch]);
        EXPECT_EQ(0.0f, c.inputPeak[ch]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plug.outputScratch.buffer(ch)),
                  c.outputPointer[ch]);
        // Silence plus the channel's offset gives 2.0 on channel 2 and 3.0 on channel 3. Looking
        // at the last frame shows that the whole block was processed.
        EXPECT_EQ(static_cast<float>(ch), plug.outputScratch.buffer(ch)[63]);
    }
    EXPECT_EQ(before.left[5], block.left[5]);
    // Offset 0 leaves the left channel as it was, while the right one is raised by 1: frame 5 goes
    // from -0.012 to about 0.988.
    EXPECT_EQ(before.right[5] + 1.0f, block.right[5]);
}

TEST_F(ProcessingTest, PrepareAudioSwitchesOffSetsRateAndSizeAndSwitchesOn) {
    RecorderLibrary recorder("six_in_two_out");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    // From a load the plug-in is off: the first audio start only switches it on.
    recorder.resetLog();
    plug.prepareAudio(48000, 128);
    EXPECT_EQ((std::vector<int>{effSetSampleRate, effSetBlockSize, effMainsChanged}),
              recorder.opcodes());
    recorder.resetLog();
    // The plug-in is on now, so this start has one call more than the first: it is switched off
    // before rate and size change.
    plug.prepareAudio(96000, 64);
    const auto calls = recorder.calls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(effMainsChanged, calls[0].opcode);
    EXPECT_EQ(0, calls[0].value);
    EXPECT_EQ(96000, calls[1].value);
    EXPECT_EQ(96000.0f, calls[1].opt);
    EXPECT_EQ(64, calls[2].value);
    EXPECT_EQ(1, calls[3].value);
    EXPECT_EQ(96000.0, plug.timeInfo.sampleRate);
    EXPECT_EQ(64, plug.currentBlockSize);
    // The plug-in has six inputs but two outputs, yet the output scratch reaches channel 5: both
    // sets of buffers follow the larger count.
    EXPECT_NE(nullptr, plug.outputScratch.buffer(5));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(plug.inputScratch.buffer(i), plug.inputScratch.views()[i]);
        for (int f = 0; f < 64; ++f)
            ASSERT_EQ(0.0f, plug.outputScratch.buffer(i)[f]);
    }

    // An empty slot takes the sizes and allocates nothing.
    VstPlug empty{testServices.set};
    empty.prepareAudio(48000, 128);
    EXPECT_EQ(128, empty.currentBlockSize);
    EXPECT_EQ(48000.0, empty.timeInfo.sampleRate);
    EXPECT_EQ(0u, empty.inputScratch.channels());
}

TEST_F(ProcessingTest, SuspendQueuesControllerResetAndResumeSwitchesOn) {
    RecorderLibrary recorder("recorder");
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    plug.midiMessage(0x90, 60, 100, 0);
    recorder.resetLog();
    plug.suspendAudio();
    EXPECT_EQ(0, recorder.control().mainsOn);
    // Leaves a stale sample in the scratch buffer between suspend and resume. It reads zero
    // afterwards only because resumeAudio clears the buffers.
    plug.outputScratch.buffer(0)[3] = 7.0f;
    plug.resumeAudio();
    EXPECT_EQ(1, recorder.control().mainsOn);
    EXPECT_EQ(0.0f, plug.outputScratch.buffer(0)[3]);

    Block block(32);
    plug.processBlock(block.pointers, block.pointers, 32);
    const auto deliveries = recorder.callsOf(kRecordDispatcher, effProcessEvents);
    ASSERT_EQ(1u, deliveries.size());
    const auto events = recorder.eventsOf(deliveries[0]);
    ASSERT_EQ(1u, events.size()); // the note was discarded by the suspend
    // 0x7E is controller 126, a MIDI channel mode message that also ends sounding notes. It is
    // queued by the suspend and reaches the plug-in with the first block after the resume.
    const unsigned char reset[4] = {0xB0, 0x7E, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(reset, events[0].midiData, 4));
}

TEST_F(ProcessingTest, RandomizeSetsEveryParameterWithinRange) {
    RecorderLibrary recorder("recorder");
    recorder.control().numParams = 10;
    VstPlug plug{testServices.set};
    plug.loadPlugin(recorder.path().c_str());
    recorder.resetLog();
    plug.randomizeParameters();
    const auto sets = recorder.callsOf(kRecordSetParameter);
    // Ten calls with indexes 0 to 9 in order: each parameter is set once and none is skipped.
    ASSERT_EQ(10u, sets.size());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(i, sets[i].index);
        EXPECT_GE(sets[i].opt, 0.0f);
        EXPECT_LE(sets[i].opt, 1.0f);
    }
    // Neither of these calls may set a parameter in the plug-in, so the count stays at ten.
    plug.parameterAutomated(1, 0.5f);
    plug.reservedOperation();
    EXPECT_EQ(10u, recorder.callsOf(kRecordSetParameter).size());
}

// Takes the place of the generic editor and counts the idle calls that reach it.
class CountingView final : public ParameterView {
  public:
    std::vector<std::pair<int, float>> shown;
    int idles = 0;
    void showValue(int index, float value) override { shown.emplace_back(index, value); }
    void idle() override { ++idles; }
};

TEST_F(ProcessingTest, EditorIdleGoesToTheOwnEditorOrTheGenericOne) {
    CountingView view;
    for (const char* fixture : {"recorder_editor", "recorder"}) {
        SCOPED_TRACE(fixture);
        RecorderLibrary recorder(fixture);
        VstPlug plug{testServices.set};
        plug.loadPlugin(recorder.path().c_str());
        // Attached for both fixtures, so the zero count for the plug-in with its own editor shows
        // that its editor is preferred, not that a view was lacking.
        plug.genericEditor = &view;
        recorder.resetLog();
        view.idles = 0;
        plug.editorIdle(); // no editor open: nothing
        EXPECT_EQ(0, recorder.control().callCount);
        EXPECT_EQ(0, view.idles);
        // The flag is set by hand, so no editor window is needed to test where the idle call goes.
        plug.editorOpen = true;
        plug.editorIdle();
        const bool own = std::strcmp(fixture, "recorder_editor") == 0;
        EXPECT_EQ(own ? 1u : 0u, recorder.callsOf(kRecordDispatcher, effEditIdle).size());
        EXPECT_EQ(own ? 0 : 1, view.idles);
        // Both are reset before the slot is destroyed at the end of the round, so it does not go
        // down with an editor marked open that was never opened.
        plug.editorOpen = false;
        plug.genericEditor = nullptr;
    }
}

} // namespace
