// The row data of a generic editor (value, name, unit and value text per parameter) and the
// hand-over that lets the MIDI thread post a new value while the user-interface thread paints.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

constexpr int kParamTextBytes = 32;

// Texts are read and written by the user-interface thread only. A value may be posted from any
// thread; the user-interface thread takes the posted rows and fetches their value texts itself,
// so no text buffer is ever shared between threads and nothing here locks.
class GenericEditorRows {
  public:
    // UI; allocates. No rows when the count is below 1 or more than memory can hold.
    explicit GenericEditorRows(int count);

    GenericEditorRows(const GenericEditorRows&) = delete;
    GenericEditorRows& operator=(const GenericEditorRows&) = delete;

    int count() const { return count_; }

    // UI. Stores a value whose value text this thread has just written into display().
    void setValue(int index, float value);
    // Any thread (UI or MIDI); never allocates, locks or blocks. The value is shown at once;
    // its value text waits until the user-interface thread takes the row (takePosted).
    void postValue(int index, float value);
    // UI. True once for each row that had a value posted since the last call.
    bool takePosted(int index);

    // Any thread; never allocates, locks or blocks.
    float value(int index) const;

    // UI: 32-byte text buffers, zero-filled at construction.
    char* name(int index) { return texts_[slot(index)].name; }
    char* label(int index) { return texts_[slot(index)].label; }
    char* display(int index) { return texts_[slot(index)].display; }

  private:
    // Callers pass an index in [0, count()).
    static std::size_t slot(int index) { return static_cast<std::size_t>(index); }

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
    std::unique_ptr<Texts[]> texts_;
    std::unique_ptr<Shared[]> shared_;
};
