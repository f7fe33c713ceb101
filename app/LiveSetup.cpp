// Live control to and from the setup record: zones, scene control, bindings, scenes and the
// tempo (the rack's, its clock port and tap control).
#include "app/LiveSetup.h"

#include "app/LiveControl.h"
#include "midi/MidiRouting.h"

namespace {

SetupZone setupZone(const KeyZoneSetting& zone) {
    return SetupZone{zone.lowestNote, zone.highestNote, zone.transpose};
}

// The reverse of setupZone, field by field; a field added to the zone must go into both or it is
// lost on the way through a setup.
KeyZoneSetting rackZone(const SetupZone& zone) {
    return KeyZoneSetting{zone.lowest, zone.highest, zone.transpose};
}

// A port position of the setup as the rack has it now, -1 when the port is missing. A position
// beyond the setup's ports is kept as it was.
int rackPosition(int position, const std::vector<int>& positionOf) {
    if (position < 0 || static_cast<std::size_t>(position) >= positionOf.size())
        return position;
    return positionOf[static_cast<std::size_t>(position)];
}

// A selection is port position x 16 + channel. With 37, port 2 and channel 5, a port now at
// position 0 gives 5, and a missing port gives -1.
int rackSelection(int selection, const std::vector<int>& positionOf) {
    // Must come before the division: -1 / 16 is 0 in C++, so "none" would otherwise be taken for
    // the first port.
    if (selection < 0)
        return -1;
    const int position = rackPosition(selection / 16, positionOf);
    return position < 0 ? -1 : position * 16 + selection % 16;
}

SetupTempo setupTempo(bool on, const TempoSetting& t) {
    return SetupTempo{on, static_cast<int>(tempoThousandths(t.bpm)), t.numerator, t.denominator};
}

// Divided by 1000.0, not 1000, to keep the fraction: 120500 becomes 120.5 and not 120.
TempoSetting rackTempo(const SetupTempo& t) {
    return TempoSetting{t.thousandths / 1000.0, t.numerator, t.denominator};
}

// MIDI selections are stored with the port positions of the moment; they are translated only on
// the way back, in rackScene.
SetupScene setupScene(int number, const Scene& scene) {
    SetupScene s;
    s.number = number;
    s.name = scene.name;
    for (int i = 0; i < kSlotCount; ++i) {
        const SlotScene& slot = scene.slots[i];
        s.slots[i] =
            SetupSceneSlot{slot.program, slot.bypassed, slot.midiSelection, setupZone(slot.zone)};
    }
    for (int k = 0; k < kChainCount; ++k)
        s.inputMuted[k] = scene.inputMuted[k];
    s.tempo = setupTempo(scene.holdsTempo, scene.tempo);
    return s;
}

// Each slot's selection is moved to where its port is now. A slot whose port is missing gets no
// MIDI selection in the scene, while its program, bypass and zone are kept.
Scene rackScene(const SetupScene& s, const std::vector<int>& positionOf) {
    Scene scene;
    scene.name = s.name;
    for (int i = 0; i < kSlotCount; ++i) {
        const SetupSceneSlot& slot = s.slots[i];
        scene.slots[i] =
            SlotScene{slot.program, slot.bypassed, rackSelection(slot.midiSelection, positionOf),
                      rackZone(slot.zone)};
    }
    for (int k = 0; k < kChainCount; ++k)
        scene.inputMuted[k] = s.inputMuted[k];
    scene.holdsTempo = s.tempo.on;
    scene.tempo = rackTempo(s.tempo);
    return scene;
}

// The rack's clock port and tap control into the setup, and back.
void captureTempoControl(const RackState& r, const LiveControl& live, RackSetup& setup) {
    const TransportRequests& requests = r.transport.requests;
    setup.tempo = setupTempo(requests.tempoOn.load(), requestedTempo(requests));
    setup.clockInput = live.midi.tempo.clockInput.load();
    const TapSource tap = unpackTapSource(live.midi.tempo.tapSource.load());
    setup.tap = SetupTap{tap.kind, tap.input, tap.channel, tap.number};
}

void restoreTempoControl(RackState& r, LiveControl& live, const RackSetup& setup,
                         const std::vector<int>& positionOf) {
    TransportRequests& requests = r.transport.requests;
    // The tempo is requested before it is switched on, so switching it on does not begin with the
    // rack's previous tempo.
    requestTempo(requests, rackTempo(setup.tempo));
    requests.tempoOn = setup.tempo.on;
    // Whether the transport was playing is not captured with the tempo, so a restore asks for
    // playing whatever the state was before.
    requests.playing = true;
    TempoControl& tempo = live.midi.tempo;
    // A tap learn still waiting is dropped, so that it cannot replace the tap control restored
    // below.
    tempo.tapLearnArmed = false;
    tempo.clockInput = setup.clockInput < 0 ? -1 : rackPosition(setup.clockInput, positionOf);
    // Kind 0 stands for no tap control. It ends as -1 just as a missing port does, so the packed
    // source is built only for a port that is there.
    const int tapInput = setup.tap.kind == 0 ? -1 : rackPosition(setup.tap.input, positionOf);
    tempo.tapSource =
        tapInput < 0
            ? -1
            : packTapSource({setup.tap.kind, tapInput, setup.tap.channel, setup.tap.number});
}

} // namespace

void captureLiveControl(const RackState& r, const LiveControl& live, RackSetup& setup) {
    for (int i = 0; i < kSlotCount; ++i)
        setup.zones[i] = setupZone(live.midi.keyZones[i].get());
    setup.sceneControl = r.controlRoute.selection.load();
    // Bindings and scenes are appended one by one, so the lists are emptied first in case the
    // record was filled before.
    setup.bindings.clear();
    for (const MidiBinding& b : live.midi.midiBindings.list())
        setup.bindings.push_back(SetupBinding{b.input, b.channel, b.controller, b.slot, b.parameter,
                                              b.minimum, b.maximum, b.inverted});
    setup.scenes.clear();
    // The pointer needs no check: numbers() lists only places that hold a scene, and nothing
    // changes the list in between.
    for (int number : live.scenes.numbers())
        setup.scenes.push_back(setupScene(number, *live.scenes.find(number)));
    captureTempoControl(r, live, setup);
}

void restoreLiveControl(RackState& r, LiveControl& live, const RackSetup& setup,
                        const std::vector<int>& positionOf) {
    for (int i = 0; i < kSlotCount; ++i)
        live.midi.keyZones[i].set(rackZone(setup.zones[i]));
    selectControlRoute(r, rackSelection(setup.sceneControl, positionOf));
    std::vector<MidiBinding> bindings;
    // The kept bindings are gathered in a list of their own and assigned in one step, so the rack
    // goes from its old bindings straight to the complete new ones.
    for (const SetupBinding& b : setup.bindings) {
        const int input = rackPosition(b.input, positionOf);
        if (input < 0)
            continue;
        bindings.push_back(MidiBinding{input, b.channel, b.controller, b.slot, b.parameter,
                                       b.minimum, b.maximum, b.inverted});
    }
    // A learn begun before the restore would otherwise add its binding to the restored list.
    cancelLearn(r, live);
    live.midi.midiBindings.assign(std::move(bindings));
    live.scenes.clear();
    // put refuses a number outside 1 to 128, and that scene is left out without a message. Of two
    // scenes with the same number the later one stays.
    for (const SetupScene& s : setup.scenes)
        live.scenes.put(s.number, rackScene(s, positionOf));
    restoreTempoControl(r, live, setup, positionOf);
}
