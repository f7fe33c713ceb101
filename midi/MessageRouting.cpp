// The road of one short message from a port to the slots. With no scene control, binding or
// zone set, every message reaches the slots on its port and channel unchanged, as a plain
// route would deliver it; the note tracking then only remembers what each slot was given.
#include "midi/MessageRouting.h"

#include "audio/RackState.h"
#include "host/VstPlug.h"
#include "midi/LiveMidi.h"

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kPolyPressure = 0xA0;
constexpr int kControlChange = 0xB0;
constexpr int kProgramChange = 0xC0;
constexpr int kSystem = 0xF0;
constexpr unsigned char kSongPosition = 0xF2;
constexpr unsigned char kClockPulse = 0xF8;
constexpr unsigned char kClockStart = 0xFA;
constexpr unsigned char kClockContinue = 0xFB;
constexpr unsigned char kClockStop = 0xFC;

struct Message {
    MidiInHandle port;
    int input;
    int channel;
    unsigned char status, data1, data2;
    int kind() const { return status & 0xF0; }
    bool isNoteOff() const { return kind() == kNoteOff || (kind() == kNoteOn && data2 == 0); }
    bool isNoteOn() const { return kind() == kNoteOn && data2 != 0; }
};

bool listensTo(const MidiRoute& route, const Message& m) {
    return route.port.load() == m.port && route.channel.load() == m.channel;
}

bool isSceneControl(const RackState& r, const Message& m) {
    return m.kind() == kProgramChange && r.controlRoute.selection.load() >= 0 &&
           listensTo(r.controlRoute, m);
}

void send(VstPlug* plug, unsigned char status, int key, unsigned char data2) {
    if (plug)
        plug->midiMessage(status, static_cast<unsigned char>(key), data2, 0);
}

void applyBindings(RackState& r, const MidiBindings::Reader& bindings, const Message& m) {
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const MidiBinding& b = bindings.at(i);
        if (!b.sameSource(m.input, m.channel, m.data1) || b.slot < 0 || b.slot >= kSlotCount)
            continue;
        VstPlug* plug = r.slotPlugs[b.slot];
        if (!plug)
            continue;
        if (b.parameter == kBypassTarget) {
            if (bindings.risingEdge(i, m.data2))
                plug->bypassed.store(!plug->bypassed.load());
        } else {
            plug->midiSetParameter(b.parameter, boundValue(b, m.data2));
        }
    }
}

// A note-on: the zone decides whether the slot plays it and on which key; a key still sounding
// from an earlier note-on of the same note under another transpose is ended first.
void noteOn(RackState& r, LiveMidi& live, int slot, const Message& m) {
    const int key = zonedKey(live.keyZones[slot].get(), m.data1);
    if (key < 0)
        return;
    VstPlug* plug = r.slotPlugs[slot];
    if (NoteTracker::tracks(m.input)) {
        const int previous = live.soundingNotes.start(slot, m.input, m.channel, m.data1, key);
        if (previous >= 0 && previous != key)
            send(plug, static_cast<unsigned char>(kNoteOff | m.channel), previous, 0);
    }
    send(plug, m.status, key, m.data2);
}

// A note-off or polyphonic pressure goes to every slot holding the note, on the key it was
// given, whatever its route and zone are now; a slot on the route that holds nothing gets it
// through its zone as it stands.
void noteFollowUp(RackState& r, LiveMidi& live, int slot, const Message& m, bool listening) {
    int key = -1;
    if (NoteTracker::tracks(m.input))
        key = m.isNoteOff() ? live.soundingNotes.stop(slot, m.input, m.channel, m.data1)
                            : live.soundingNotes.sounding(slot, m.input, m.channel, m.data1);
    if (key < 0 && listening)
        key = zonedKey(live.keyZones[slot].get(), m.data1);
    if (key >= 0)
        send(r.slotPlugs[slot], m.status, key, m.data2);
}

void deliver(RackState& r, LiveMidi& live, const MidiBindings::Reader& bindings, const Message& m) {
    const bool noteFollowing = m.isNoteOff() || m.kind() == kPolyPressure;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const bool listening = listensTo(r.midiRoutes[slot], m);
        if (noteFollowing) {
            noteFollowUp(r, live, slot, m, listening);
        } else if (!listening) {
            continue;
        } else if (m.isNoteOn()) {
            noteOn(r, live, slot, m);
        } else if (m.kind() == kControlChange && bindings.any() &&
                   bindings.binds(slot, m.input, m.channel, m.data1)) {
            continue; // a learned control: the binding has set what it stands for
        } else {
            send(r.slotPlugs[slot], m.status, m.data1, m.data2);
        }
    }
}

bool isClockMessage(unsigned char status) {
    return status == kClockPulse || status == kClockStart || status == kClockContinue ||
           status == kClockStop || status == kSongPosition;
}

// The chosen port's clock moves the transport and goes nowhere else (true); other ports'
// system messages are routed as before.
bool followClock(RackState& r, TempoControl& tempo, const Message& m, std::uint32_t ms) {
    if (m.input < 0 || m.input != tempo.clockInput.load(std::memory_order_relaxed) ||
        !isClockMessage(m.status))
        return false;
    TransportRequests& transport = r.transport.requests;
    switch (m.status) {
    case kClockPulse:
        tempo.clockPulses.fetch_add(1, std::memory_order_relaxed);
        if (const double bpm = tempo.clock.pulse(ms); bpm > 0.0)
            requestTempoBpm(transport, bpm);
        break;
    case kClockStart:
        transport.moveTo.store(1, std::memory_order_relaxed);
        transport.playing.store(true, std::memory_order_relaxed);
        break;
    case kClockContinue:
        transport.playing.store(true, std::memory_order_relaxed);
        break;
    case kClockStop:
        transport.playing.store(false, std::memory_order_relaxed);
        break;
    case kSongPosition:
        // In sixteenth notes, seven bits a byte, least significant first.
        transport.moveTo.store(1u + (m.data1 & 0x7Fu) + ((m.data2 & 0x7Fu) << 7),
                               std::memory_order_relaxed);
        break;
    default:
        break;
    }
    return true;
}

bool isTapPress(TempoControl& tempo, const Message& m) {
    if (m.isNoteOn())
        return true;
    if (m.kind() != kControlChange)
        return false;
    const bool pressed = m.data2 >= 64;
    const bool press = pressed && !tempo.tapPressed;
    tempo.tapPressed = pressed;
    return press;
}

// Tap learn claims the next note-on or controller press; the learned control taps the tempo
// and goes nowhere else. True when the message was the tap's.
bool takeTap(RackState& r, TempoControl& tempo, const Message& m, std::uint32_t ms) {
    const bool candidate = m.isNoteOn() || (m.kind() == kControlChange && m.data2 >= 64);
    bool armed = true;
    if (candidate && tempo.tapLearnArmed.load(std::memory_order_relaxed) &&
        tempo.tapLearnArmed.compare_exchange_strong(armed, false)) {
        const int kind = m.isNoteOn() ? TapSource::kNote : TapSource::kController;
        tempo.tapSource.store(packTapSource({kind, m.input, m.channel, m.data1}));
        tempo.tapPressed = kind == TapSource::kController;
        tempo.tapLearned.store(true, std::memory_order_release);
        return true;
    }
    const TapSource tap = unpackTapSource(tempo.tapSource.load(std::memory_order_relaxed));
    const bool noteSource =
        tap.kind == TapSource::kNote &&
        (m.kind() == kNoteOn || m.kind() == kNoteOff || m.kind() == kPolyPressure);
    const bool controllerSource = tap.kind == TapSource::kController && m.kind() == kControlChange;
    if ((!noteSource && !controllerSource) || tap.input != m.input || tap.channel != m.channel ||
        tap.number != m.data1)
        return false;
    if (isTapPress(tempo, m))
        if (const double bpm = tempo.midiTap.tap(ms); bpm > 0.0)
            requestTempoBpm(r.transport.requests, bpm);
    return true;
}

} // namespace

void routeShortMessage(RackState& r, LiveMidi& live, MidiInHandle port, int input,
                       unsigned char status, unsigned char data1, unsigned char data2,
                       std::uint32_t ms) {
    const Message m{port, input, status & 0x0F, status, data1, data2};
    if (m.kind() == kSystem && followClock(r, live.tempo, m, ms))
        return;
    if (m.kind() != kSystem && takeTap(r, live.tempo, m, ms))
        return;
    if (isSceneControl(r, m)) {
        r.requestedScene.store(data1);
        return;
    }
    if (m.kind() == kControlChange && live.midiLearn.offer(input, m.channel, data1))
        return;
    const MidiBindings::Reader bindings(live.midiBindings);
    if (m.kind() == kControlChange && bindings.any())
        applyBindings(r, bindings, m);
    deliver(r, live, bindings, m);
}

void releaseSoundingNotes(RackState& r, LiveMidi& live) {
    live.soundingNotes.releaseAll([&r](int slot, int channel, int key) {
        send(r.slotPlugs[slot], static_cast<unsigned char>(kNoteOff | channel), key, 0);
    });
}
