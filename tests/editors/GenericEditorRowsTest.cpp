// The generic editor's row data: zero-filled 32-byte texts, the once-only posted flag, a MIDI
// thread posting values while the user-interface thread paints (run under ThreadSanitizer too),
// and the rows in view fetched from a plug-in with a hundred thousand parameters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/GenericEditorRows.h"
#include "host/VstPlug.h"
#include "support/RecorderLibrary.h"
#include "support/TestServices.h"

TEST(GenericEditorRows, StartsWithZeroFilledTextsAndClampsACountBelowZero) {
    GenericEditorRows rows(3);
    ASSERT_EQ(rows.count(), 3);
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < kParamTextBytes; ++b) {
            EXPECT_EQ(rows.name(i)[b], 0);
            EXPECT_EQ(rows.label(i)[b], 0);
            EXPECT_EQ(rows.display(i)[b], 0);
        }
        EXPECT_FALSE(rows.takePosted(i));
    }
    GenericEditorRows none(-4);
    EXPECT_EQ(none.count(), 0);
}

TEST(GenericEditorRows, APostedValueShowsAtOnceAndIsTakenOnce) {
    GenericEditorRows rows(2);
    rows.setValue(0, 0.25f);
    EXPECT_FALSE(rows.takePosted(0)); // a value set on the painting thread is not pending
    rows.postValue(1, 0.75f);
    EXPECT_FLOAT_EQ(rows.value(1), 0.75f);
    EXPECT_FALSE(rows.takePosted(0));
    EXPECT_TRUE(rows.takePosted(1));
    EXPECT_FALSE(rows.takePosted(1));
    rows.postValue(1, 0.5f);
    rows.postValue(1, 0.625f); // two posts before a paint: one refresh, the newer value
    EXPECT_TRUE(rows.takePosted(1));
    EXPECT_FALSE(rows.takePosted(1));
    EXPECT_FLOAT_EQ(rows.value(1), 0.625f);
    EXPECT_FLOAT_EQ(rows.value(0), 0.25f);
}

namespace {

// A plug-in's parameters as the slot leaves them: set before the editor hears of the change.
struct FakeParameters {
    static constexpr int kCount = 4;
    std::atomic<float> values[kCount];
    FakeParameters() {
        for (auto& v : values)
            v.store(0.0f);
    }
    void display(int index, char* text) const {
        std::snprintf(text, kParamTextBytes, "%.4f", static_cast<double>(values[index].load()));
    }
};

// What paint does before drawing: refresh every posted row's value text from the plug-in.
int refreshPosted(GenericEditorRows& rows, const FakeParameters& plugin) {
    int refreshed = 0;
    for (int i = 0; i < rows.count(); ++i)
        if (rows.takePosted(i)) {
            plugin.display(i, rows.display(i));
            ++refreshed;
        }
    return refreshed;
}

} // namespace

TEST(GenericEditorRows, MidiThreadPostsWhilePaintingAndTheLastValueAlwaysShows) {
    constexpr int kPosts = 20000;
    GenericEditorRows rows(FakeParameters::kCount);
    FakeParameters plugin;
    std::atomic<bool> done{false};

    std::thread midi([&] {
        for (int n = 1; n <= kPosts; ++n) {
            const int index = n % FakeParameters::kCount;
            const float value = static_cast<float>(n) / kPosts;
            plugin.values[index].store(value); // the slot's setParameter reaches the plug-in
            rows.postValue(index, value);      // ... then the editor's showValue
        }
        done.store(true);
    });

    // The painting thread: refresh, then read everything a paint draws.
    long refreshes = 0;
    volatile std::size_t drawn = 0; // what a paint would read of the texts
    while (!done.load()) {
        refreshes += refreshPosted(rows, plugin);
        for (int i = 0; i < rows.count(); ++i) {
            const float v = rows.value(i);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
            drawn = drawn + std::strlen(rows.display(i));
        }
    }
    midi.join();
    refreshes += refreshPosted(rows, plugin);

    EXPECT_GE(refreshes, FakeParameters::kCount);
    EXPECT_LE(refreshes, kPosts);
    // No post is lost: each row ends with the last value sent to it and that value's text.
    for (int i = 0; i < FakeParameters::kCount; ++i) {
        int last = kPosts;
        while (last % FakeParameters::kCount != i)
            --last;
        const float expected = static_cast<float>(last) / kPosts;
        EXPECT_FLOAT_EQ(rows.value(i), expected) << "row " << i;
        char text[kParamTextBytes];
        std::snprintf(text, sizeof text, "%.4f", static_cast<double>(expected));
        EXPECT_STREQ(rows.display(i), text) << "row " << i;
    }
}

// Rows come into view: only they are asked of the plug-in, each once, in the order the editor
// has always asked (value, unit, value text, name); a posted row gets its value text again; a
// row scrolled past gives its place to the row that takes it. A plug-in with a hundred thousand
// parameters is asked for the rows in view and nothing else.
TEST(GenericEditorRowsInView, OnlyTheRowsBroughtInAreAskedOfThePlugin) {
    TestServices services;
    RecorderLibrary recorder("recorder");
    ASSERT_TRUE(recorder.valid());
    recorder.control().numParams = 100000;
    VstPlug plug{services.set};
    ASSERT_EQ(1, plug.loadPlugin(recorder.path().c_str()));
    plug.setParameter(12, 0.5f);
    GenericEditorRows rows(100000, 40);
    ASSERT_EQ(rows.count(), 100000);
    ASSERT_EQ(rows.held(), 40);
    EXPECT_FALSE(rows.holds(10));
    recorder.resetLog();

    rows.fetch(plug.gate(), 10, 30);
    const std::vector<RecorderCall> calls = recorder.calls();
    ASSERT_EQ(calls.size(), 80u);
    for (int row = 10; row < 30; ++row) {
        const RecorderCall* asked = &calls[static_cast<std::size_t>(row - 10) * 4];
        EXPECT_EQ(asked[0].kind, kRecordGetParameter);
        EXPECT_EQ(asked[1].opcode, effGetParamLabel);
        EXPECT_EQ(asked[2].opcode, effGetParamDisplay);
        EXPECT_EQ(asked[3].opcode, effGetParamName);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(asked[k].index, row) << "call " << k;
        EXPECT_TRUE(rows.holds(row));
    }
    EXPECT_STREQ(rows.name(12), "Param 12");
    EXPECT_STREQ(rows.label(12), "dB");
    EXPECT_STREQ(rows.display(12), "0.500");
    EXPECT_FLOAT_EQ(rows.value(12), 0.5f);
    EXPECT_FALSE(rows.holds(9));
    EXPECT_FALSE(rows.holds(30));

    // Painted again: nothing asked; a posted value: its value text only.
    recorder.resetLog();
    rows.fetch(plug.gate(), 10, 30);
    EXPECT_TRUE(recorder.calls().empty());
    plug.setParameter(15, 0.25f);
    rows.postValue(15, 0.25f);
    recorder.resetLog();
    rows.fetch(plug.gate(), 10, 30);
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].opcode, effGetParamDisplay);
    EXPECT_EQ(recorder.calls()[0].index, 15);
    EXPECT_STREQ(rows.display(15), "0.250");

    // Scrolled on: rows 50..69 take the places of 10..29; more rows than places are cut.
    recorder.resetLog();
    rows.fetch(plug.gate(), 50, 70);
    EXPECT_EQ(recorder.callsOf(kRecordGetParameter).size(), 20u);
    EXPECT_TRUE(rows.holds(50));
    EXPECT_FALSE(rows.holds(10));
    EXPECT_FALSE(rows.holds(29));
    EXPECT_TRUE(rows.holds(69));
    recorder.resetLog();
    rows.fetch(plug.gate(), 99000, 100100);
    EXPECT_EQ(recorder.callsOf(kRecordGetParameter).size(), 40u);
    EXPECT_TRUE(rows.holds(99039));
    EXPECT_FALSE(rows.holds(99040));
    EXPECT_EQ(recorder.control().overflowed, 0);
    plug.unloadPlugin();
}

TEST(GenericEditorRows, ACountPastAnyPluginsGetsNoRows) {
    GenericEditorRows most(GenericEditorRows::kMostRows, 10);
    EXPECT_EQ(most.count(), GenericEditorRows::kMostRows);
    EXPECT_EQ(most.held(), 10);
    GenericEditorRows past(GenericEditorRows::kMostRows + 1, 10);
    EXPECT_EQ(past.count(), 0);
    GenericEditorRows few(3, 50); // never more places than rows
    EXPECT_EQ(few.held(), 3);
}
