// The row data of a generic editor (value, name, unit and value text per parameter) and the
// hand-over that lets the MIDI thread post a new value while the user-interface thread paints.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

class PluginGate;

constexpr int kParamTextBytes = 32;

// Every row has its value; texts are held only for the rows in view, so a plug-in with a
// hundred thousand parameters is asked for the few dozen on the screen, not for all of them.
// Texts are read and written by the user-interface thread only. A value may be posted from any
// thread; the user-interface thread takes the posted rows and fetches their value texts itself,
// so no text buffer is ever shared between threads and nothing here locks.
class GenericEditorRows {
  public:
    // A count above this gets no rows: no plug-in has that many parameters, and a window with
    // 20 pixels for each would be thousands of screens high.
    static constexpr int kMostRows = 1 << 22;

    // UI; allocates a value for each of `count` rows and texts for `held` of them (at least
    // one, at most count). No rows when the count is below 1, above kMostRows or more than
    // memory can hold.
    GenericEditorRows(int count, int held);
    explicit GenericEditorRows(int count) : GenericEditorRows(count, count) {}

    GenericEditorRows(const GenericEditorRows&) = delete;
    GenericEditorRows& operator=(const GenericEditorRows&) = delete;

    int count() const { return count_; }
    // How many rows' texts are held at once.
    int held() const { return held_; }

    // UI. Stores a value whose value text this thread has just written into display().
    void setValue(int index, float value);
    // Any thread (UI or MIDI); never allocates, locks or blocks. The value is shown at once;
    // its value text waits until the user-interface thread takes the row (takePosted).
    void postValue(int index, float value);
    // UI. True once for each row that had a value posted since the last call.
    bool takePosted(int index);

    // Any thread; never allocates, locks or blocks.
    float value(int index) const;

    // UI: 32-byte text buffers of the row held in index's place, zero-filled until the
    // plug-in was asked for them.
    char* name(int index) { return texts_[place(index)].name; }
    char* label(int index) { return texts_[place(index)].label; }
    char* display(int index) { return texts_[place(index)].display; }

    // UI. The row's texts are held: fetch brought it in and no other row took its place since.
    bool holds(int index) const;
    // UI. Brings rows [first, last) in (cut to the rows there are and to held() of them): a row
    // not held takes its place from the row that had it, gets its value from getParameter and
    // its texts from effGetParamLabel, effGetParamDisplay and effGetParamName, in that order;
    // a held row whose value was posted gets its value text again (refreshDisplay).
    void fetch(PluginGate& gate, int first, int last);
    // UI. The row's value text anew: eight spaces, then what effGetParamDisplay writes.
    void refreshDisplay(PluginGate& gate, int index);

  private:
    // Callers pass an index in [0, count()).
    static std::size_t slot(int index) { return static_cast<std::size_t>(index); }
    std::size_t place(int index) const { return slot(index) % static_cast<std::size_t>(held_); }
    void bringIn(PluginGate& gate, int index);

    struct Texts {
        char name[kParamTextBytes];
        char label[kParamTextBytes];
        char display[kParamTextBytes];
    };
    struct Shared {
        std::atomic<float> value{0.0f};
        // Set after a value is posted; the user-interface thread clears it when it refreshes
        // the row's value text.
        std::atomic<bool> posted{false};
    };

    int count_;
    int held_ = 1;
    std::unique_ptr<Shared[]> shared_;
    std::unique_ptr<Texts[]> texts_;
    // The row each text place holds, -1 for none. UI thread only.
    std::unique_ptr<int[]> heldRow_;
};
