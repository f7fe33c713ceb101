// The remote gate: the rack's side of a plug-in in a host program of its own.
#include "host/RemoteGate.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/Services.h"
#include "platform/Threads.h"

// Forwards each call on a plug-in to a separate host program through one shared memory block and
// signalled events. Control calls take a ControlTurn, fill the one control record and pass through
// call(), which publishes a new request number and waits until the answer carries the same number.
// Blocks use a second record with its own numbers, so audio never takes the control lock; MIDI
// events and parameter changes from other threads are staged and leave with the next block. The
// slot reads mirror_, a local effect record refreshed from each successful control answer.
// service() hands the host program's notices to the callback and ends a program whose plug-in was
// given up.
const char* const kPluginHostProgram =
    sizeof(void*) == 8 ? "ZarnPluginHost64.exe" : "ZarnPluginHost.exe";

namespace {

using Clock = std::chrono::steady_clock;

// The mirror's entry points: the slot never calls them (it calls the gate), but their presence
// tells it which ones the plug-in has.
VstIntPtr VSTCALLBACK mirrorDispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    return 0;
}
// One stub serves both process and processReplacing, which share a signature; takeFields stores it
// only where the plug-in reported that entry.
void VSTCALLBACK mirrorBlock(AEffect*, float**, float**, VstInt32) {}
void VSTCALLBACK mirrorSetParameter(AEffect*, VstInt32, float) {}
float VSTCALLBACK mirrorGetParameter(AEffect*, VstInt32) {
    return 0.0f;
}

// How a dispatcher opcode's pointer argument travels.
bridge::DataUse dataUse(VstInt32 opcode) {
    switch (opcode) {
    case effSetProgramName:
    case effCanDo:
        return bridge::kTextIn;
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamName:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
        return bridge::kTextOut;
    case effGetParamDisplay:
        // The buffer's present text travels too, so the plug-in sees what the caller had put there
        // before it writes its answer.
        return bridge::kTextInOut;
    case effEditOpen:
        return bridge::kWindow;
    default:
        return bridge::kNoData;
    }
}

// The text buffers the rack hands a plug-in (PluginText.h gives kPluginTextBytes).
constexpr std::uint32_t kTextBytes = 256;
// A chunk larger than this is refused rather than allocated.
constexpr std::uint64_t kMostChunkBytes = std::uint64_t{1} << 30;

// Picks the opcodes that get kLongCallBoundMs (10 seconds) instead of kCallBoundMs (2 seconds)
// before the plug-in is given up.
bool longCall(VstInt32 opcode) {
    return opcode == effOpen || opcode == effClose || opcode == effGetChunk ||
           opcode == effSetChunk || opcode == effEditOpen;
}

} // namespace

// What the audio thread hands the host program with its next block: the events the slot
// passed this block, and the parameter changes queued from other threads (a bounded ring of
// many producers, one consumer, a sequence per cell).
struct RemoteGate::Staged {
    // Plain data without atomics: stageEvents fills it and runBlock empties it, so both must stay
    // on the thread that runs the block.
    bridge::MidiEvent events[bridge::kMostEvents];
    std::int32_t eventCount = 0;
    // Must stay a power of two, since positions are turned into cell indexes with the mask kCells
    // - 1.
    static constexpr std::size_t kCells = 1024;
    // The sequence says whose turn the cell is: equal to a position, it is free for the producer
    // of that position; one more, it is filled for the consumer. Cell 5 starts at 5, becomes 6
    // when filled and 1029 when emptied, which is the next position that maps to cell 5.
    struct Cell {
        std::atomic<std::size_t> sequence;
        bridge::Change change;
    };
    Cell cells[kCells];
    std::atomic<std::size_t> enqueue{0};
    std::atomic<std::size_t> dequeue{0};
    Staged() {
        // Gives each cell the number its first producer expects; with other values push would
        // report a full ring or keep looking for a position.
        for (std::size_t i = 0; i < kCells; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    // Callable from several threads at once. Returns false without waiting when the ring is full,
    // and the change is then not queued.
    bool push(const bridge::Change& change) {
        std::size_t position = enqueue.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[position & (kCells - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference =
                static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            // The cell is free for this position. The exchange claims it against other producers;
            // on failure it reloads position and the loop tries again.
            if (difference == 0) {
                if (enqueue.compare_exchange_weak(position, position + 1,
                                                  std::memory_order_relaxed)) {
                    cell.change = change;
                    // Released only after the change is written, so a consumer that sees position
                    // + 1 also sees the whole change.
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                // The cell still holds a change from one lap ago that was not popped, so all 1024
                // cells are taken.
                return false;
            } else {
                // Another producer already took this position; start again from the current one.
                position = enqueue.load(std::memory_order_relaxed);
            }
        }
    }
    // The one consumer (the audio thread).
    bool pop(bridge::Change& change) {
        const std::size_t position = dequeue.load(std::memory_order_relaxed);
        Cell& cell = cells[position & (kCells - 1)];
        // Either nothing was pushed here, or a producer has claimed the cell and not finished
        // writing; both count as empty for now, which keeps the order of the changes.
        if (cell.sequence.load(std::memory_order_acquire) != position + 1)
            return false;
        change = cell.change;
        // Hands the cell to the producer one lap ahead, and only after the change has been copied
        // out.
        cell.sequence.store(position + kCells, std::memory_order_release);
        dequeue.store(position + 1, std::memory_order_relaxed);
        return true;
    }
};

// The constructing thread is remembered as the UI thread: setParameter makes direct calls only
// from it and queues the changes of others, so the gate must be made on that thread.
RemoteGate::RemoteGate(const Services& services)
    : services_(services), staged_(std::make_unique<Staged>()), uiThread_(currentThreadId()) {}

RemoteGate::~RemoteGate() {
    release();
}

// Starts the host program with fresh shared memory and fills in the header before any request is
// sent. On failure link_ stays empty, which the other methods take as nothing open.
bool RemoteGate::start(OpenFailure& failure) {
    std::string why;
    link_ = services_.children().start(program_, sizeof(bridge::Shared), bridge::kEvents, why);
    if (!link_) {
        failure.kind = OpenFailure::Kind::hostProgram;
        failure.detail = why;
        return false;
    }
    shared_ = static_cast<bridge::Shared*>(link_->shared());
    shared_->magic = bridge::kMagic;
    shared_->version = bridge::kVersion;
    shared_->bytes = static_cast<std::uint32_t>(sizeof(bridge::Shared));
    // Both counters restart together with the new shared memory. runBlock treats an answer number
    // equal to audioNumber_ as a free channel, so a count left from an earlier program would block
    // the first send.
    controlNumber_ = 0;
    audioNumber_ = 0;
    missing_ = false;
    missed_.store(0);
    return true;
}

RemoteGate::ControlTurn::ControlTurn(RemoteGate& gate) : gate_(gate) {
    const std::uintptr_t self = currentThreadId();
    // Only this thread ever stores its own id here, so a match proves the lock is already held
    // further up this call stack. Locking again would deadlock, so the turn stays unheld and the
    // caller must test it.
    if (gate_.controlHolder_.load(std::memory_order_acquire) == self)
        return;
    gate_.controlLock_.lock();
    gate_.controlHolder_.store(self, std::memory_order_release);
    held_ = true;
}

RemoteGate::ControlTurn::~ControlTurn() {
    if (!held_)
        return;
    // Cleared before the unlock; afterwards it could wipe out the id the next holder has just
    // stored.
    gate_.controlHolder_.store(0, std::memory_order_release);
    gate_.controlLock_.unlock();
}

// Replaces whatever was open, starts a new program and asks it to load the plug-in. Returns the
// address of mirror_, which stays the same for the gate's life, or null with failure filled in.
AEffect* RemoteGate::open(const char* path, audioMasterCallback callback, OpenFailure& failure) {
    ControlTurn turn(*this);
    if (!turn) {
        failure.kind = OpenFailure::Kind::hostProgram;
        failure.detail = "the host program is busy with another call";
        return nullptr;
    }
    releaseInTurn();
    callback_ = callback;
    if (!start(failure))
        return nullptr;
    bridge::Control& c = shared_->control;
    // A path too long for the data area is cut, leaving room for the terminating zero that
    // dataBytes also counts.
    const std::size_t length = std::min<std::size_t>(std::strlen(path), bridge::kDataBytes - 1);
    std::memcpy(c.data, path, length);
    c.data[length] = 0;
    c.request = bridge::kOpen;
    c.dataBytes = static_cast<std::uint32_t>(length + 1);
    // Opening runs the plug-in's library start-up and entry point: a long call.
    opening_ = true;
    const bool answered = call(Call::none, 0, kLongCallBoundMs);
    opening_ = false;
    if (!answered || c.result != bridge::kOpened) {
        failure.kind = OpenFailure::Kind::hostProgram;
        if (answered && c.result == bridge::kNoLibrary) {
            failure.kind = OpenFailure::Kind::library;
            // The text comes from another process, so a terminator is forced before it is read; at
            // most 512 characters are kept.
            c.data[bridge::kDataBytes - 1] = 0;
            failure.detail.assign(c.data, strnlen(c.data, 512));
        } else if (answered && c.result == bridge::kNoEntryPoint) {
            failure.kind = OpenFailure::Kind::entryPoint;
        } else if (answered && c.result == bridge::kInvalidEffect) {
            failure.kind = OpenFailure::Kind::invalidEffect;
        } else {
            failure.detail = link_->ended() ? "the host program ended while it opened the plug-in"
                                            : "the host program did not answer";
        }
        // Comes after the failure text is built, since c lies in the shared memory and the ended()
        // question needs the link.
        link_.reset();
        shared_ = nullptr;
        return nullptr;
    }
    // Cleared so that takeFields finds no dispatcher and sets the entry points afresh for this
    // plug-in.
    mirror_ = {};
    takeFields(c.fields);
    // The result is not needed: if the answer is late, runBlock finds the channel busy and passes
    // blocks through until it arrives.
    emptyRoundTrip();
    return &mirror_;
}

bool RemoteGate::emptyRoundTrip() {
    if (!link_)
        return false;
    bridge::Audio& a = shared_->audio;
    a.call = bridge::kReplacing;
    a.frames = 0;
    a.eventCount = 0;
    a.changeCount = 0;
    // Shares the counter with runBlock, which is why no block may run meanwhile. Numbers are
    // compared only for equality, so wrapping round does no harm.
    const std::uint32_t number = ++audioNumber_;
    a.requestNumber.store(number, std::memory_order_release);
    link_->signal(bridge::kAudioRequest);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCallBoundMs);
    // Waits in slices of 10 ms and checks the number after each, so a wake-up left over from
    // another answer is not mistaken for this one.
    while (a.answerNumber.load(std::memory_order_acquire) != number && Clock::now() < deadline)
        if (link_->wait(bridge::kAudioAnswer, 10) == ChildLink::Wait::ended)
            return false;
    return a.answerNumber.load(std::memory_order_acquire) == number;
}

void RemoteGate::release() {
    // When called from inside another control call on the same thread the turn is refused and
    // nothing is released, because that outer call is still using the shared memory.
    ControlTurn turn(*this);
    if (turn)
        releaseInTurn();
}

void RemoteGate::releaseInTurn() {
    if (!link_)
        return;
    // A program that has ended or whose plug-in crashed is not asked to close, which would only
    // spend the wait of up to two seconds.
    if (!link_->ended() && !crashed()) {
        shared_->control.request = bridge::kClose;
        shared_->control.dataBytes = 0;
        const std::uint32_t number = ++controlNumber_;
        shared_->control.requestNumber.store(number, std::memory_order_release);
        link_->signal(bridge::kControlRequest);
        // A host program that does not end at once is ended.
        link_->wait(bridge::kControlAnswer, kCallBoundMs);
    }
    link_.reset(); // ends the program if it still runs
    shared_ = nullptr;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // Pointers handed out by getChunk end here.
    std::vector<char>().swap(chunk_);
}

void RemoteGate::takeFields(const bridge::Fields& f) {
    // Written only when changed: other threads read the record's counts.
    auto set = [](VstInt32& field, std::int32_t value) {
        if (field != value)
            field = value;
    };
    set(mirror_.magic, f.magic);
    set(mirror_.numPrograms, f.numPrograms);
    set(mirror_.numParams, f.numParams);
    set(mirror_.numInputs, f.numInputs);
    set(mirror_.numOutputs, f.numOutputs);
    set(mirror_.flags, f.flags);
    set(mirror_.initialDelay, f.initialDelay);
    set(mirror_.uniqueID, f.uniqueID);
    set(mirror_.version, f.version);
    // Entry points are set once per open, while the record is still blank; later answers refresh
    // only the numbers above.
    if (!mirror_.dispatcher) {
        mirror_.dispatcher = (f.entries & bridge::kHasDispatcher) ? mirrorDispatcher : nullptr;
        mirror_.process = (f.entries & bridge::kHasProcess) ? mirrorBlock : nullptr;
        mirror_.processReplacing = (f.entries & bridge::kHasReplacing) ? mirrorBlock : nullptr;
        mirror_.setParameter =
            (f.entries & bridge::kHasSetParameter) ? mirrorSetParameter : nullptr;
        mirror_.getParameter =
            (f.entries & bridge::kHasGetParameter) ? mirrorGetParameter : nullptr;
    }
}

// Failures during open are reported through OpenFailure instead, so they are not recorded as a
// crash.
void RemoteGate::lose(Call kind, VstInt32 opcode, Loss loss) {
    if (opening_)
        return;
    recordFault(kind, opcode, loss);
}

// The caller holds the turn and has filled the request fields. The result fields may be read only
// after true, and only until the next call, which reuses the same record.
bool RemoteGate::call(Call kind, VstInt32 opcode, unsigned boundMs) {
    if (!link_)
        return false;
    if (currentThreadId() != uiThread_)
        foreignControlCalls_.fetch_add(1, std::memory_order_relaxed);
    bridge::Control& c = shared_->control;
    const std::uint32_t number = ++controlNumber_;
    // Cleared before the number is published, so a fault flag from an earlier call cannot be read
    // as this one's and the host program's own flag is not overwritten.
    c.faulted = 0;
    // The release store makes the filled record visible to a host program that reads this number
    // with acquire; fields written after it could be missed.
    c.requestNumber.store(number, std::memory_order_release);
    link_->signal(bridge::kControlRequest);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (c.answerNumber.load(std::memory_order_acquire) != number) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const ChildLink::Wait got = link_->wait(
            bridge::kControlAnswer, left.count() > 0 ? static_cast<unsigned>(left.count()) : 0);
        // Looked at again before the wait's result is judged: an answer may have arrived just as
        // the wait ran out or the program ended, and it still counts.
        if (c.answerNumber.load(std::memory_order_acquire) == number)
            break;
        if (got == ChildLink::Wait::ended) {
            lose(kind, opcode, Loss::ended);
            return false;
        }
        if (got == ChildLink::Wait::timedOut && Clock::now() >= deadline) {
            lose(kind, opcode, Loss::noAnswer);
            // Ended at once, so that a late answer cannot write into the record.
            link_->end();
            return false;
        }
    }
    if (c.faulted) {
        lose(kind, opcode, Loss::fault);
        return false;
    }
    takeFields(c.fields);
    return true;
}

VstIntPtr RemoteGate::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
    if (!link_ || !plugin() || crashed())
        return 0;
    // Events ride with the next block.
    if (opcode == effProcessEvents) {
        // Takes no turn and waits for nothing, so the audio thread is not held up by a control
        // call in progress.
        stageEvents(static_cast<const VstEvents*>(ptr));
        return 1;
    }
    ControlTurn turn(*this);
    // Asked again because the plug-in may have crashed in another thread's call while this one
    // waited for the lock.
    if (!turn || crashed())
        return 0;
    if (opcode == effGetChunk)
        return getChunk(index, ptr);
    if (opcode == effSetChunk)
        return setChunk(index, value, ptr);
    bridge::Control& c = shared_->control;
    // A null pointer turns off all copying, whatever the opcode.
    const bridge::DataUse use = ptr ? dataUse(opcode) : bridge::kNoData;
    c.request = bridge::kDispatch;
    c.opcode = opcode;
    c.index = index;
    c.value = static_cast<std::int64_t>(value);
    c.opt = opt;
    c.use = use;
    c.dataBytes = 0;
    if (use == bridge::kTextIn || use == bridge::kTextInOut) {
        const char* text = static_cast<const char*>(ptr);
        // At most 255 characters go across, plus the terminator.
        const std::size_t length = strnlen(text, kTextBytes - 1);
        std::memcpy(c.data, text, length);
        c.data[length] = 0;
        c.dataBytes = static_cast<std::uint32_t>(length + 1);
    } else if (use == bridge::kTextOut) {
        std::memset(c.data, 0, kTextBytes);
    } else if (use == bridge::kWindow) {
        // The window handle itself travels as a 64-bit number, so programs of either width can
        // carry it; nothing is read through it here.
        c.value = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(ptr));
    }
    if (!call(Call::dispatcher, opcode, longCall(opcode) ? kLongCallBoundMs : kCallBoundMs))
        return 0;
    if (use == bridge::kTextOut || use == bridge::kTextInOut) {
        // The rack's text buffers hold kPluginTextBytes (PluginText.h).
        char* out = static_cast<char*>(ptr);
        // Bounded at 255 so that a text without a terminator cannot run past the caller's 256-byte
        // buffer.
        const std::size_t length = strnlen(c.data, kTextBytes - 1);
        std::memcpy(out, c.data, length);
        out[length] = 0;
    }
    return static_cast<VstIntPtr>(c.result);
}

// Fetches the chunk in pieces. The first call makes the plug-in produce it and brings the total
// with the first bytes; kChunkPiece requests then ask for the rest by offset. For a chunk of two
// and a half full data areas that is three calls, the last half full.
VstIntPtr RemoteGate::getChunk(VstInt32 index, void* ptr) {
    bridge::Control& c = shared_->control;
    c.request = bridge::kDispatch;
    c.opcode = effGetChunk;
    c.index = index;
    c.value = 0;
    c.opt = 0.0f;
    c.use = bridge::kChunkOut;
    c.dataBytes = 0;
    if (!call(Call::dispatcher, effGetChunk, kLongCallBoundMs))
        return 0;
    const std::uint64_t total = c.chunkBytes;
    // The size is the other program's word, so it is checked before anything is allocated.
    if (total == 0 || total > kMostChunkBytes || !ptr)
        return 0;
    // Invalidates the pointer given out by the previous effGetChunk.
    chunk_.assign(static_cast<std::size_t>(total), 0);
    // The piece is limited by both the total and the data area, whatever dataBytes claims, so
    // neither buffer is overrun.
    std::uint64_t at = std::min<std::uint64_t>(total, std::min(c.dataBytes, bridge::kDataBytes));
    std::memcpy(chunk_.data(), c.data, static_cast<std::size_t>(at));
    while (at < total) {
        c.request = bridge::kChunkPiece;
        c.value = static_cast<std::int64_t>(at);
        if (!call(Call::dispatcher, effGetChunk, kLongCallBoundMs))
            return 0;
        const std::uint64_t piece =
            std::min<std::uint64_t>(total - at, std::min(c.dataBytes, bridge::kDataBytes));
        // An empty piece would leave the offset where it is and the loop would never end, so it
        // counts as a fault.
        if (piece == 0) {
            lose(Call::dispatcher, effGetChunk, Loss::fault);
            return 0;
        }
        std::memcpy(chunk_.data() + at, c.data, static_cast<std::size_t>(piece));
        at += piece;
    }
    *static_cast<void**>(ptr) = chunk_.data();
    return static_cast<VstIntPtr>(total);
}

// Sends the chunk in three stages: announce the total, append pieces of at most kDataBytes, then
// dispatch effSetChunk on the collected bytes. A failure at any stage returns 0 and the later ones
// are not sent.
VstIntPtr RemoteGate::setChunk(VstInt32 index, VstIntPtr value, void* ptr) {
    bridge::Control& c = shared_->control;
    // A null pointer or a size of zero or less becomes an empty chunk: no piece is appended, but
    // the plug-in is still called.
    const std::uint64_t total = value > 0 && ptr ? static_cast<std::uint64_t>(value) : 0;
    c.request = bridge::kChunkBegin;
    c.value = static_cast<std::int64_t>(total);
    c.dataBytes = 0;
    if (!call(Call::dispatcher, effSetChunk, kLongCallBoundMs))
        return 0;
    const char* bytes = static_cast<const char*>(ptr);
    for (std::uint64_t at = 0; at < total;) {
        const std::uint64_t piece = std::min<std::uint64_t>(total - at, bridge::kDataBytes);
        c.request = bridge::kChunkAppend;
        std::memcpy(c.data, bytes + at, static_cast<std::size_t>(piece));
        c.dataBytes = static_cast<std::uint32_t>(piece);
        if (!call(Call::dispatcher, effSetChunk, kLongCallBoundMs))
            return 0;
        at += piece;
    }
    c.request = bridge::kDispatch;
    c.opcode = effSetChunk;
    c.index = index;
    c.value = static_cast<std::int64_t>(total);
    c.opt = 0.0f;
    c.use = bridge::kChunkIn;
    c.dataBytes = 0;
    if (!call(Call::dispatcher, effSetChunk, kLongCallBoundMs))
        return 0;
    return static_cast<VstIntPtr>(c.result);
}

void RemoteGate::setParameter(VstInt32 index, float value) {
    if (!link_ || !plugin() || crashed())
        return;
    // Another thread (MIDI) never waits for the host program: its change rides with the next
    // block.
    if (currentThreadId() != uiThread_) {
        // A full ring drops the change, since waiting would hold up the calling thread.
        staged_->push({index, value});
        return;
    }
    ControlTurn turn(*this);
    if (!turn)
        return;
    bridge::Control& c = shared_->control;
    c.request = bridge::kSetParameter;
    c.index = index;
    c.opt = value;
    c.dataBytes = 0;
    call(Call::setParameter, 0, kCallBoundMs);
}

float RemoteGate::getParameter(VstInt32 index) {
    if (!link_ || !plugin() || crashed())
        return 0.0f;
    ControlTurn turn(*this);
    if (!turn)
        return 0.0f;
    bridge::Control& c = shared_->control;
    c.request = bridge::kGetParameter;
    c.index = index;
    c.dataBytes = 0;
    if (!call(Call::getParameter, 0, kCallBoundMs))
        return 0.0f;
    return c.floatResult;
}

bool RemoteGate::editorRect(ERect& rect) {
    if (!link_ || !plugin() || crashed())
        return false;
    ControlTurn turn(*this);
    if (!turn)
        return false;
    bridge::Control& c = shared_->control;
    c.request = bridge::kEditorRect;
    c.dataBytes = 0;
    // Without a rectangle named by the plug-in, rect is left untouched.
    if (!call(Call::dispatcher, effEditGetRect, kCallBoundMs) || !c.named)
        return false;
    rect.top = c.rect[0];
    rect.left = c.rect[1];
    rect.bottom = c.rect[2];
    rect.right = c.rect[3];
    return true;
}

void RemoteGate::stageEvents(const VstEvents* events) {
    if (!events)
        return;
    Staged& s = *staged_;
    // Events add up over several calls until runBlock takes them. Null entries and events of other
    // types use no room; those past kMostEvents are dropped.
    for (VstInt32 i = 0; i < events->numEvents && s.eventCount < bridge::kMostEvents; ++i) {
        const VstEvent* e = events->events[i];
        if (!e || e->type != kVstMidiType)
            continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
        bridge::MidiEvent& out = s.events[s.eventCount++];
        out.deltaFrames = m->deltaFrames;
        out.flags = m->flags;
        out.noteLength = m->noteLength;
        out.noteOffset = m->noteOffset;
        std::memcpy(out.midiData, m->midiData, 4);
        out.detune = m->detune;
        out.noteOffVelocity = m->noteOffVelocity;
    }
}

void RemoteGate::passThrough(float** inputs, float** outputs, VstInt32 frames) const {
    // A negative frame count becomes zero, as it would otherwise turn into a huge size.
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames > 0 ? frames : 0);
    const bool instrument = (mirror_.flags & effFlagsIsSynth) != 0 || mirror_.numInputs == 0;
    for (int c = 0; c < 2; ++c) {
        if (instrument)
            std::memset(outputs[c], 0, bytes);
        else if (outputs[c] != inputs[c])
            std::memcpy(outputs[c], inputs[c], bytes);
    }
}

void RemoteGate::runBlock(bridge::BlockCall which, float** inputs, float** outputs,
                          VstInt32 frames) {
    if (!link_ || !plugin() || crashed())
        return;
    // A block longer than the shared buffers goes in pieces that fit.
    if (frames > bridge::kMostFrames) {
        // Each piece is a full round trip with its own deadline, worked out from its own length; a
        // crash stops the rest.
        for (VstInt32 at = 0; at < frames && !crashed(); at += bridge::kMostFrames) {
            float* pieceInputs[2] = {inputs[0] + at, inputs[1] + at};
            float* pieceOutputs[2] = {outputs[0] + at, outputs[1] + at};
            runBlock(which, pieceInputs, pieceOutputs, std::min(bridge::kMostFrames, frames - at));
        }
        return;
    }
    const Call kind = which == bridge::kReplacing ? Call::processReplacing : Call::process;
    bridge::Audio& a = shared_->audio;
    // While an earlier request is unanswered the host program may still be using the record, so
    // nothing in it may be touched. Once the late answer arrives the numbers match again and
    // sending resumes.
    if (frames <= 0 || a.answerNumber.load(std::memory_order_acquire) != audioNumber_) {
        // The last block is still in the host program: this one is not sent.
        if (link_->ended()) {
            lose(kind, 0, Loss::ended);
            passThrough(inputs, outputs, frames);
            return;
        }
        miss(kind, inputs, outputs, frames);
        return;
    }
    Staged& s = *staged_;
    a.call = which;
    a.frames = frames;
    a.eventCount = s.eventCount;
    std::memcpy(a.events, s.events,
                sizeof(bridge::MidiEvent) * static_cast<std::size_t>(s.eventCount));
    s.eventCount = 0;
    std::int32_t changes = 0;
    bridge::Change change;
    // Changes beyond kMostChanges stay in the ring for the next block.
    while (changes < bridge::kMostChanges && s.pop(change))
        a.changes[changes++] = change;
    a.changeCount = changes;
    // Used for the deadline only when the callback gives no time record or a rate of 1000 or less,
    // which also avoids a division by zero.
    double sampleRate = 44100.0;
    if (callback_) {
        const auto* info = reinterpret_cast<const VstTimeInfo*>(
            callback_(plugin(), audioMasterGetTime, 0, 0, nullptr, 0.0f));
        if (info) {
            bridge::Time& t = a.time;
            t.samplePos = info->samplePos;
            t.sampleRate = info->sampleRate;
            t.nanoSeconds = info->nanoSeconds;
            t.ppqPos = info->ppqPos;
            t.tempo = info->tempo;
            t.barStartPos = info->barStartPos;
            t.cycleStartPos = info->cycleStartPos;
            t.cycleEndPos = info->cycleEndPos;
            t.timeSigNumerator = info->timeSigNumerator;
            t.timeSigDenominator = info->timeSigDenominator;
            t.smpteOffset = info->smpteOffset;
            t.smpteFrameRate = info->smpteFrameRate;
            t.samplesToNextClock = info->samplesToNextClock;
            t.flags = info->flags;
            if (info->sampleRate > 1000.0)
                sampleRate = info->sampleRate;
        }
    }
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::memcpy(a.input[0], inputs[0], bytes);
    std::memcpy(a.input[1], inputs[1], bytes);
    const std::uint32_t number = ++audioNumber_;
    a.faulted = 0;
    // Published last, after the events, changes, time and input, so the host program sees a
    // complete block when it sees the number.
    a.requestNumber.store(number, std::memory_order_release);
    link_->signal(bridge::kAudioRequest);

    // The answer is spun for briefly, then slept for until the block's share of its period.
    const Clock::time_point sent = Clock::now();
    // With the default share of 0.5, 512 frames at 48000 Hz give 0.5 * 512 / 48000, about 5.3 ms.
    const auto budget = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(blockShare_ * frames / sampleRate));
    const Clock::time_point deadline = sent + budget;
    // The spin never goes past the deadline, however short the block is.
    const Clock::time_point spinUntil =
        std::min(deadline, sent + std::chrono::microseconds(spinMicroseconds_));
    bool answered = false;
    while (!(answered = a.answerNumber.load(std::memory_order_acquire) == number) &&
           Clock::now() < spinUntil) {
    }
    while (!answered) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is cut to whole milliseconds, so the sleep cannot overshoot on
        // account of rounding; the last part of a millisecond is spent polling.
        if (left.count() >= 1) {
            if (link_->wait(bridge::kAudioAnswer, static_cast<unsigned>(left.count())) ==
                ChildLink::Wait::ended) {
                lose(kind, 0, Loss::ended);
                passThrough(inputs, outputs, frames);
                return;
            }
        } else if (Clock::now() >= deadline) {
            // One last look, in case the answer came between the previous check and the deadline.
            answered = a.answerNumber.load(std::memory_order_acquire) == number;
            break;
        }
        answered = a.answerNumber.load(std::memory_order_acquire) == number;
    }
    if (!answered) {
        miss(kind, inputs, outputs, frames);
        return;
    }
    // Any answer in time ends the run of misses, so only an unbroken run can give the plug-in up.
    missing_ = false;
    if (a.faulted) {
        lose(kind, 0, Loss::fault);
        return;
    }
    std::memcpy(outputs[0], a.output[0], bytes);
    std::memcpy(outputs[1], a.output[1], bytes);
}

// Audio thread: a block the host program did not answer in time. Its signal passes (an
// instrument is silent), and a hang of kMissedSecondsToGiveUp gives the plug-in up.
void RemoteGate::miss(Call kind, float** inputs, float** outputs, VstInt32 frames) {
    missed_.fetch_add(1, std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    // The first miss only starts the clock. With blocks of 512 frames at 48000 Hz, about 10.7 ms
    // each, the plug-in is given up on about the 94th miss after it.
    if (!missing_) {
        missing_ = true;
        missingSince_ = now;
    } else if (now - missingSince_ >= std::chrono::duration<double>(kMissedSecondsToGiveUp)) {
        lose(kind, 0, Loss::noAnswer);
    }
    passThrough(inputs, outputs, frames);
}

void RemoteGate::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    runBlock(bridge::kReplacing, inputs, outputs, frames);
}

void RemoteGate::process(float** inputs, float** outputs, VstInt32 frames) {
    // The slot hands `process` silent outputs and copies them over the chain's signal itself.
    runBlock(bridge::kAccumulating, inputs, outputs, frames);
}

void RemoteGate::service() {
    if (!link_)
        return;
    if (crashed()) {
        // A plug-in given up has its program ended; it is never called again.
        link_->end();
        return;
    }
    if (link_->ended()) {
        lose(Call::none, 0, Loss::ended);
        return;
    }
    bridge::Notices& n = shared_->notices;
    const std::uint32_t written = n.written.load(std::memory_order_acquire);
    std::uint32_t read = n.read.load(std::memory_order_relaxed);
    // A broken host program cannot make the rack read more than the ring holds.
    if (written - read > bridge::kNoticeCapacity)
        read = written - bridge::kNoticeCapacity;
    for (; read != written; ++read) {
        // Copied out before use, so the checks below and the callback work on the same values even
        // if the shared cell changes.
        const bridge::Notice notice = n.items[read & (bridge::kNoticeCapacity - 1)];
        if (notice.kind == bridge::kEditorClosed)
            editorCloseAsked_ = true;
        if (!callback_)
            continue;
        if (notice.kind == bridge::kAutomate)
            callback_(plugin(), audioMasterAutomate, notice.index, 0, nullptr, notice.value);
        else if (notice.kind == bridge::kUpdateDisplay)
            callback_(plugin(), audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    }
    // Moved on only after the notices are copied, since this tells the host program that their
    // cells may be filled again.
    n.read.store(read, std::memory_order_release);
}

void RemoteGate::abandon() {
    // The base class goes first, then the program is ended; link_ and the shared memory stay until
    // release.
    PluginGate::abandon();
    if (link_)
        link_->end();
}

std::uint32_t RemoteGate::droppedNotices() const {
    // Zero while nothing is open, as the count lives in the shared memory.
    return shared_ ? shared_->notices.dropped.load(std::memory_order_relaxed) : 0;
}
