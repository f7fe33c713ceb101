// The generic editor's row data: values for every row, texts for the rows in view, fetched from
// the plug-in as rows come into view, and the lock-free value hand-over from the MIDI thread.
#include "host/GenericEditorRows.h"

#include <cstring>
#include <new>

#include "host/PluginGate.h"
#include "host/PluginText.h"

GenericEditorRows::GenericEditorRows(int count, int held) : count_(count > 0 ? count : 0) {
    // The count comes from the plug-in; one that claims more rows than any plug-in has, or than
    // the process can hold, gets none instead of an allocation failure that would end the
    // program.
    if (count_ > kMostRows)
        count_ = 0;
    held_ = held < 1 ? 1 : (held < count_ ? held : count_);
    if (count_ == 0) {
        held_ = 1;
        return;
    }
    shared_.reset(new (std::nothrow) Shared[slot(count_)]);
    texts_.reset(new (std::nothrow) Texts[slot(held_)]());
    heldRow_.reset(new (std::nothrow) int[slot(held_)]);
    if (!shared_ || !texts_ || !heldRow_) {
        shared_.reset();
        texts_.reset();
        heldRow_.reset();
        count_ = 0;
        held_ = 1;
        return;
    }
    for (int i = 0; i < held_; ++i)
        heldRow_[slot(i)] = -1;
}

void GenericEditorRows::setValue(int index, float value) {
    shared_[slot(index)].value.store(value, std::memory_order_relaxed);
}

void GenericEditorRows::postValue(int index, float value) {
    shared_[slot(index)].value.store(value, std::memory_order_relaxed);
    shared_[slot(index)].posted.store(true, std::memory_order_release);
}

bool GenericEditorRows::takePosted(int index) {
    if (!shared_[slot(index)].posted.load(std::memory_order_relaxed))
        return false;
    return shared_[slot(index)].posted.exchange(false, std::memory_order_acquire);
}

float GenericEditorRows::value(int index) const {
    return shared_[slot(index)].value.load(std::memory_order_relaxed);
}

bool GenericEditorRows::holds(int index) const {
    return index >= 0 && index < count_ && heldRow_[place(index)] == index;
}

void GenericEditorRows::refreshDisplay(PluginGate& gate, int index) {
    char* text = display(index);
    std::memset(text, 0, kParamTextBytes);
    std::memcpy(text, "        ", 8);
    askPluginText(gate, effGetParamDisplay, index, 0, text, kParamTextBytes);
}

void GenericEditorRows::bringIn(PluginGate& gate, int index) {
    const std::size_t at = place(index);
    heldRow_[at] = index;
    std::memset(&texts_[at], 0, sizeof(Texts));
    // Taken first, so that a value posted from here on is refreshed by the next paint.
    takePosted(index);
    float before = value(index);
    const float now = gate.getParameter(index);
    // A value the MIDI thread posted while the plug-in was asked is the newer one: it stays.
    shared_[slot(index)].value.compare_exchange_strong(before, now, std::memory_order_relaxed);
    askPluginText(gate, effGetParamLabel, index, 0, texts_[at].label, kParamTextBytes);
    askPluginText(gate, effGetParamDisplay, index, 0, texts_[at].display, kParamTextBytes);
    askPluginText(gate, effGetParamName, index, 0, texts_[at].name, kParamTextBytes);
}

void GenericEditorRows::fetch(PluginGate& gate, int first, int last) {
    if (first < 0)
        first = 0;
    if (last > count_)
        last = count_;
    if (last - first > held_)
        last = first + held_;
    for (int i = first; i < last; ++i) {
        if (heldRow_[place(i)] != i)
            bringIn(gate, i);
        else if (takePosted(i))
            refreshDisplay(gate, i);
    }
}
