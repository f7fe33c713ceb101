// The generic editor's row data and its lock-free value hand-over from the MIDI thread.
#include "host/GenericEditorRows.h"

#include <cstddef>
#include <new>

GenericEditorRows::GenericEditorRows(int count) : count_(count > 0 ? count : 0) {
    // The count comes from the plug-in; one that claims more rows than the process can hold
    // gets none instead of an allocation failure that would end the program.
    const std::size_t rows = static_cast<std::size_t>(count_);
    const std::size_t bytesPerRow = sizeof(Texts) + sizeof(Shared);
    // A gigabyte of rows is more than a 32-bit process (two gigabytes of address space for
    // everything) finds in one piece. A 64-bit process keeps the same limit: it could hold
    // gigabytes of rows, but a plug-in claiming tens of millions of parameters would then hold
    // the window for minutes of calls instead of opening it.
    constexpr std::size_t kLargestBlock = std::size_t{1} << 30;
    if (rows > kLargestBlock / bytesPerRow) {
        count_ = 0;
        return;
    }
    texts_.reset(new (std::nothrow) Texts[rows]());
    shared_.reset(new (std::nothrow) Shared[rows]);
    if (!texts_ || !shared_) {
        texts_.reset();
        shared_.reset();
        count_ = 0;
    }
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
