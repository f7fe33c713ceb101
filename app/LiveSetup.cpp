// Live control to and from the setup record: zones, scene control, bindings and scenes.
#include "app/LiveSetup.h"

#include "app/LiveControl.h"
#include "midi/MidiRouting.h"

namespace {

// The fields are matched by position, here and in rackZone, so reordering either struct would swap
// values without an error when the types agree.
SetupZone setupZone(const KeyZoneSetting& zone) {
    return SetupZone{zone.lowestNote, zone.highestNote, zone.transpose};
}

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

// A selection is port position x 16 + channel: 37 is position 2, channel 5, and becomes 5 when
// that port is now at position 0. Negative values are turned away first, because -1 / 16 is 0 in
// C++ and "none" would become a channel of the first port.
int rackSelection(int selection, const std::vector<int>& positionOf) {
    if (selection < 0)
        return -1;
    const int position = rackPosition(selection / 16, positionOf);
    return position < 0 ? -1 : position * 16 + selection % 16;
}

// The number is passed in because a Scene does not know its own. MIDI selections are written as
// they stand, in terms of the ports selected now; they are translated only on the way back, in
// rackScene.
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
    return s;
}

// Only the MIDI selection is translated. When its port is missing the slot gets -1, while its
// program, bypass and zone are still restored.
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
    return scene;
}

} // namespace

void captureLiveControl(const RackState& r, const LiveControl& live, RackSetup& setup) {
    for (int i = 0; i < kSlotCount; ++i)
        setup.zones[i] = setupZone(live.midi.keyZones[i].get());
    setup.sceneControl = r.controlRoute.selection.load();
    // Bindings and scenes are appended below, so whatever the record held before has to go first.
    setup.bindings.clear();
    for (const MidiBinding& b : live.midi.midiBindings.list())
        setup.bindings.push_back(SetupBinding{b.input, b.channel, b.controller, b.slot, b.parameter,
                                              b.minimum, b.maximum, b.inverted});
    setup.scenes.clear();
    // find cannot return null here, as numbers lists only places that hold a scene.
    for (int number : live.scenes.numbers())
        setup.scenes.push_back(setupScene(number, *live.scenes.find(number)));
}

void restoreLiveControl(RackState& r, LiveControl& live, const RackSetup& setup,
                        const std::vector<int>& positionOf) {
    for (int i = 0; i < kSlotCount; ++i)
        live.midi.keyZones[i].set(rackZone(setup.zones[i]));
    selectControlRoute(r, rackSelection(setup.sceneControl, positionOf));
    std::vector<MidiBinding> bindings;
    for (const SetupBinding& b : setup.bindings) {
        // With positionOf {1, -1}, a binding on input 0 moves to 1, one on input 1 is dropped, and
        // one on input 5 stays on 5 because the setup has no such port to translate.
        const int input = rackPosition(b.input, positionOf);
        if (input < 0)
            continue;
        bindings.push_back(MidiBinding{input, b.channel, b.controller, b.slot, b.parameter,
                                       b.minimum, b.maximum, b.inverted});
    }
    // A learn still waiting from before the load would otherwise add its binding to the restored
    // list.
    cancelLearn(r, live);
    live.midi.midiBindings.assign(std::move(bindings));
    // put replaces only the scene under its own number, so old scenes under other numbers would
    // survive without this. A setup scene numbered outside 1 to 128 is refused by put and left
    // out.
    live.scenes.clear();
    for (const SetupScene& s : setup.scenes)
        live.scenes.put(s.number, rackScene(s, positionOf));
}
