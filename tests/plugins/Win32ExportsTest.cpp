// The Windows builds of the demo plug-ins, loaded as the rack loads them: LoadLibraryA, both
// entry names, a valid effect from each, and a note played through the synth.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DemoPluginHost.h"
#include "support/Utf8Calls.h"

namespace {

// GetProcAddress gives a generic function pointer; the entry has the interface's own type.
VstPluginEntry entryOf(FARPROC proc) {
    // The step through void* avoids compiler warnings about a direct cast between unlike function
    // types. A null from GetProcAddress stays null, so callers may check before or after
    // converting.
    return reinterpret_cast<VstPluginEntry>(reinterpret_cast<void*>(proc));
}

// These names serve twice: demoPluginPath turns them into a library path, and the effect's product
// string must equal them.
const char* const kDemoPlugins[] = {"ZarnGain", "ZarnSynth", "ZarnDelay"};

TEST(DemoPluginsOnWindows, EachLibraryExportsMainAndMainGivingAValidEffect) {
    for (const char* name : kDemoPlugins) {
        HMODULE library = loadLibraryUtf8(demoPluginPath(name).c_str());
        ASSERT_NE(library, nullptr) << demoPluginPath(name);
        for (const char* entryName : {"main", "Main"}) {
            FARPROC entry = GetProcAddress(library, entryName);
            ASSERT_NE(entry, nullptr) << name << " exports no " << entryName;
            // Both entry names are called in the same loaded library, so it makes two effects in
            // turn; the first is closed before the second is created.
            AEffect* effect = entryOf(entry)(demotest::testHostCallback);
            ASSERT_NE(effect, nullptr) << name << " " << entryName;
            EXPECT_EQ(effect->magic, kEffectMagic);
            ASSERT_NE(effect->dispatcher, nullptr);
            EXPECT_NE(effect->processReplacing, nullptr);
            EXPECT_NE(effect->flags & effFlagsCanReplacing, 0);
            EXPECT_EQ(effect->numOutputs, 2);
            effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
            // Zero-filled, so the text is terminated when the plug-in writes fewer than 64
            // characters.
            char product[64] = {};
            effect->dispatcher(effect, effGetProductString, 0, 0, product, 0.0f);
            EXPECT_STREQ(product, name);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        FreeLibrary(library);
    }
}

TEST(DemoPluginsOnWindows, SynthPlaysANoteThroughMain) {
    HMODULE library = loadLibraryUtf8(demoPluginPath("ZarnSynth").c_str());
    ASSERT_NE(library, nullptr);
    VstPluginEntry entry = entryOf(GetProcAddress(library, "Main"));
    ASSERT_NE(entry, nullptr);
    AEffect* synth = entry(demotest::testHostCallback);
    ASSERT_NE(synth, nullptr);
    auto dispatch = [synth](VstInt32 opcode, VstIntPtr value, void* ptr, float opt) {
        return synth->dispatcher(synth, opcode, 0, value, ptr, opt);
    };
    // 441 frames are 10 ms at 44100 Hz, and 100 such blocks fill the one-second buffers exactly,
    // with no partial block at the end.
    const int rate = 44100, block = 441;
    dispatch(effOpen, 0, nullptr, 0.0f);
    dispatch(effSetSampleRate, 0, nullptr, 44100.0f);
    dispatch(effSetBlockSize, block, nullptr, 0.0f);
    dispatch(effMainsChanged, 1, nullptr, 0.0f);

    VstMidiEvent noteOn{};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = sizeof noteOn;
    // 0x90 is a note-on for the first MIDI channel. deltaFrames stays 0 from the initialisation,
    // so the note starts on the first frame rendered.
    noteOn.midiData[0] = static_cast<char>(0x90);
    noteOn.midiData[1] = 69;
    noteOn.midiData[2] = 127;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&noteOn);
    dispatch(effProcessEvents, 0, &events, 0.0f);

    std::vector<float> left(rate), right(rate);
    for (int start = 0; start < rate; start += block) {
        float* channels[2] = {left.data() + start, right.data() + start};
        synth->processReplacing(synth, channels, channels, block);
    }
    // Measuring starts at frame 4410, which leaves the first 0.1 s, with the note's onset, out of
    // both figures.
    const double frequency = demotest::measuredFrequency(left, rate / 10, left.size(), rate);
    const double level = demotest::rms(left, rate / 10, left.size());
    std::printf("win32 ZarnSynth, program 0, note 69: %.4f Hz, rms %.4f\n", frequency, level);
    // Note 69 is A4, 440 Hz in equal temperament; 0.05 Hz is about a fifth of a cent.
    EXPECT_NEAR(frequency, 440.0, 0.05);
    EXPECT_GT(level, 0.05);
    EXPECT_TRUE(left == right);

    // Taken down in reverse: processing off, effect closed, library freed last, because the
    // dispatcher's code lives in it.
    dispatch(effMainsChanged, 0, nullptr, 0.0f);
    dispatch(effClose, 0, nullptr, 0.0f);
    FreeLibrary(library);
}

} // namespace
