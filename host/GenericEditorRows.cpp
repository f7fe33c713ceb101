// The generic editor's row data and its lock-free value hand-over from the MIDI thread.
#include "host/GenericEditorRows.h"

GenericEditorRows::GenericEditorRows(int count)
    : count_(count > 0 ? count : 0), texts_(new Texts[static_cast<unsigned>(count_)]()),
      shared_(new Shared[static_cast<unsigned>(count_)]) {}

void GenericEditorRows::setValue(int index, float value) {
    shared_[index].value.store(value, std::memory_order_relaxed);
}

void GenericEditorRows::postValue(int index, float value) {
    shared_[index].value.store(value, std::memory_order_relaxed);
    shared_[index].posted.store(true, std::memory_order_release);
}

bool GenericEditorRows::takePosted(int index) {
    if (!shared_[index].posted.load(std::memory_order_relaxed))
        return false;
    return shared_[index].posted.exchange(false, std::memory_order_acquire);
}

float GenericEditorRows::value(int index) const {
    return shared_[index].value.load(std::memory_order_relaxed);
}
