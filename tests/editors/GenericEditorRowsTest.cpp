// The generic editor's row data: zero-filled 32-byte texts, the once-only posted flag, and a MIDI
// thread posting values while the user-interface thread paints (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/GenericEditorRows.h"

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
