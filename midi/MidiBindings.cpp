// The learned control list: scaling a controller value, publishing a new list while the MIDI
// thread may read the old one, and the bypass switch's edge detection.
#include "midi/MidiBindings.h"

#include "platform/Threads.h"

MidiBindingTable::MidiBindingTable(std::vector<MidiBinding> list)
    : bindings(std::move(list)), high(std::make_unique<std::atomic<bool>[]>(bindings.size())) {
    for (std::size_t i = 0; i < bindings.size(); ++i)
        high[i].store(false, std::memory_order_relaxed);
}

float boundValue(const MidiBinding& binding, int controllerValue) {
    int value = controllerValue < 0 ? 0 : (controllerValue > 127 ? 127 : controllerValue);
    if (binding.inverted)
        value = 127 - value;
    return binding.minimum +
           (binding.maximum - binding.minimum) * static_cast<float>(value) / 127.0f;
}

MidiBindings::MidiBindings()
    : owned_(std::make_unique<MidiBindingTable>(std::vector<MidiBinding>{})), table_(owned_.get()) {
}

// The publication and the readers' count are sequentially consistent: a reader that counted
// itself in after the store loads the new table; one that counted itself in before is seen by
// the wait, which ends only once it has left.
void MidiBindings::assign(std::vector<MidiBinding> bindings) {
    auto next = std::make_unique<MidiBindingTable>(std::move(bindings));
    table_.store(next.get());
    while (readers_.load() != 0)
        yieldProcessor();
    owned_ = std::move(next); // frees the old list: no reader holds it any more
}

const std::vector<MidiBinding>& MidiBindings::list() const {
    return owned_->bindings;
}

MidiBindings::Reader::Reader(const MidiBindings& owner) : owner_(owner) {
    owner_.readers_.fetch_add(1);
    table_ = owner_.table_.load();
}

MidiBindings::Reader::~Reader() {
    owner_.readers_.fetch_sub(1, std::memory_order_release);
}

bool MidiBindings::Reader::risingEdge(std::size_t i, int controllerValue) const {
    const bool high = controllerValue >= 64;
    const bool wasHigh = table_->high[i].exchange(high, std::memory_order_relaxed);
    return high && !wasHigh;
}

bool MidiBindings::Reader::binds(int slot, int input, int channel, int controller) const {
    for (const MidiBinding& binding : table_->bindings)
        if (binding.slot == slot && binding.sameSource(input, channel, controller))
            return true;
    return false;
}
