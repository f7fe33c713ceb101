// Scenes stored and recalled, MIDI learn and the learned controls, on the user-interface
// thread; the MIDI thread's requests (a scene by program change, a learned controller) are
// carried out by the 40 ms service.
#include "app/LiveControl.h"

#include <algorithm>

#include "audio/RackCycle.h"
#include "audio/RackView.h"
#include "host/VstPlug.h"
#include "midi/MidiRouting.h"

// The loops below run to kSlotCount and kChainCount while indexing a scene's own arrays, so
// differing sizes would read or write past their ends.
static_assert(kSceneSlots == kSlotCount && kSceneChains == kChainCount,
              "a scene holds every slot and chain");
static_assert(kStagedSlots == kSlotCount && kStagedChains == kChainCount,
              "a staged set holds every slot and chain");

namespace {

// An empty slot, or a plug-in without programs, counts as program 0, so a scene can be captured
// from a half-filled rack.
int currentProgram(VstPlug* plug) {
    return plug && plug->getNumPrograms() > 0 ? plug->getProgram() : 0;
}

// A program the plug-in does not have is ignored: a scene asking for program 40 leaves a plug-in
// with 16 programs as it is, and the view is not told either.
void recallProgram(int slot, VstPlug* plug, int program, RackView* view) {
    if (!plug || program < 0 || program >= plug->getNumPrograms())
        return;
    // Switching a plug-in to the program it already plays would cut its notes in many synths.
    if (plug->getProgram() != program)
        plug->setProgram(program);
    // Told even when the plug-in already played this program, so the view agrees with the scene in
    // both cases.
    if (view)
        view->selectSlotProgram(slot, program);
}

// The route is selected again only when it differs; the view and the key zone are set each time.
void recallRoute(RackState& r, LiveMidi& live, int slot, const SlotScene& s, RackView* view) {
    if (r.midiRoutes[slot].selection.load() != s.midiSelection)
        selectMidiRoute(r, slot, s.midiSelection);
    if (view)
        view->setSlotMidiSelection(slot, s.midiSelection);
    live.keyZones[slot].set(s.zone);
}

// The set is filled completely before it is staged, so the cycle cannot pick up the bypasses of
// one scene with the mutes of another.
void stageSwitches(RackState& r, const Scene& scene) {
    SwitchSet set;
    for (int slot = 0; slot < kSlotCount; ++slot)
        set.bypassed[slot] = scene.slots[slot].bypassed;
    for (int k = 0; k < kChainCount; ++k)
        set.inputMuted[k] = scene.inputMuted[k];
    r.stagedSwitches.stage(set);
    // With no cycle to take it, the set applies now; should audio start meanwhile, the cycle
    // and this call apply the same set, and only one of them takes it.
    if (!r.audioRunning.load() && !bufferSwitchActive(r))
        applyStagedSwitches(r);
}

void publish(LiveMidi& live, std::vector<MidiBinding> list) {
    live.midiBindings.assign(std::move(list));
}

// Works on a copy of the list and publishes it only when something was removed, so a call that
// matches nothing leaves the live bindings untouched.
template <typename Predicate> void removeBindingsWhere(LiveMidi& live, Predicate predicate) {
    std::vector<MidiBinding> list = live.midiBindings.list();
    const std::size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), predicate), list.end());
    if (list.size() != before)
        publish(live, std::move(list));
}

// The target is copied and cleared before it is looked at, so one learned control ends the learn
// whatever follows. The binding's range and inversion keep the defaults of MidiBinding.
void completeLearn(LiveControl& live, const LearnedSource& source, LiveService& done) {
    const LearnTarget target = live.midi.learnTarget;
    live.midi.learnTarget = LearnTarget{};
    if (target.slot < 0 || target.fromEditor)
        return;
    MidiBinding binding;
    binding.input = source.input;
    binding.channel = source.channel;
    binding.controller = source.controller;
    binding.slot = target.slot;
    binding.parameter = target.parameter;
    addBinding(live, binding);
    done.bindingsChanged = true;
}

// The plug-in reported the parameter its editor moved: now wait for the controller.
void takeEditorParameter(RackState& r, LiveMidi& live) {
    LearnTarget& target = live.learnTarget;
    if (target.slot < 0 || !target.fromEditor)
        return;
    VstPlug* plug = r.slotPlugs[target.slot];
    if (!plug)
        return;
    // The exchange takes a report once; -1 means the editor has moved nothing yet, and the next
    // service call looks again.
    const VstInt32 parameter = plug->automatedParameter.exchange(-1);
    if (parameter < 0)
        return;
    target.parameter = parameter;
    target.fromEditor = false;
    // Armed only now that the parameter is known, so a controller moved during the editor step
    // does not complete the learn.
    live.midiLearn.arm();
}

} // namespace

Scene captureScene(const RackState& r, const LiveControl& live, const std::string& name) {
    Scene scene;
    scene.name = name;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        VstPlug* plug = r.slotPlugs[slot];
        SlotScene& s = scene.slots[slot];
        s.program = currentProgram(plug);
        // An empty slot is stored as not bypassed.
        s.bypassed = plug && plug->bypassed.load();
        s.midiSelection = r.midiRoutes[slot].selection.load();
        s.zone = live.midi.keyZones[slot].get();
    }
    for (int k = 0; k < kChainCount; ++k)
        scene.inputMuted[k] = r.chainInputMuted[k].load() != 0;
    // The requested tempo is stored even when it is off; holdsTempo alone decides whether a recall
    // uses it.
    scene.holdsTempo = r.transport.requests.tempoOn.load();
    scene.tempo = requestedTempo(r.transport.requests);
    return scene;
}

// Every program is set before any route changes, so a plug-in that is slow to switch programs does
// not come between the route changes of two slots. The switches are staged last, when programs and
// routes are already those of the scene.
void recallScene(RackState& r, LiveControl& live, const Scene& scene, RackView* view) {
    for (int slot = 0; slot < kSlotCount; ++slot)
        recallProgram(slot, r.slotPlugs[slot], scene.slots[slot].program, view);
    for (int slot = 0; slot < kSlotCount; ++slot)
        recallRoute(r, live.midi, slot, scene.slots[slot], view);
    stageSwitches(r, scene);
    // Taken by the cycle at the next block boundary, with the staged switches.
    if (scene.holdsTempo)
        requestTempo(r.transport.requests, scene.tempo);
}

// An unused number and one outside 1 to 128 end the same way: find gives null and the rack keeps
// its state.
bool recallSceneNumber(RackState& r, LiveControl& live, int number, RackView* view) {
    const Scene* scene = live.scenes.find(number);
    if (!scene)
        return false;
    recallScene(r, live, *scene, view);
    return true;
}

// The earlier learn is cancelled before the slot is checked, so a call with a slot out of range
// still ends it and arms nothing.
void armLearn(RackState& r, LiveControl& live, int slot, int parameter) {
    cancelLearn(r, live);
    if (slot < 0 || slot >= kSlotCount)
        return;
    live.midi.learnTarget = LearnTarget{slot, parameter, false};
    live.midi.midiLearn.arm();
}

void armEditorLearn(RackState& r, LiveControl& live, int slot) {
    cancelLearn(r, live);
    if (slot < 0 || slot >= kSlotCount || !r.slotPlugs[slot])
        return;
    // Parameter 0 is only a placeholder here; takeEditorParameter puts in the real one and clears
    // the editor flag.
    live.midi.learnTarget = LearnTarget{slot, 0, true};
    VstPlug* plug = r.slotPlugs[slot];
    // An old report is wiped before reporting is switched on; otherwise a parameter moved earlier
    // would be taken for the one being learned.
    plug->automatedParameter.store(-1);
    plug->learningAutomation.store(true);
}

// Works with no learn under way too, which is why both arm functions can call it first. The target
// is reset last, because its slot tells which plug-in must stop reporting.
void cancelLearn(RackState& r, LiveControl& live) {
    LiveMidi& midi = live.midi;
    midi.midiLearn.disarm();
    if (midi.learnTarget.slot >= 0 && r.slotPlugs[midi.learnTarget.slot])
        r.slotPlugs[midi.learnTarget.slot]->learningAutomation.store(false);
    midi.learnTarget = LearnTarget{};
}

std::string learnStatus(const LiveControl& live) {
    const LearnTarget& t = live.midi.learnTarget;
    if (t.slot < 0)
        return std::string();
    const std::string slot = "slot " + std::to_string(t.slot + 1);
    // Tested before the parameter, which is still the placeholder during the editor step.
    if (t.fromEditor)
        return "Move a control in the editor of " + slot;
    if (t.parameter == kBypassTarget)
        return "Move a MIDI control for the bypass of " + slot;
    return "Move a MIDI control for parameter " + std::to_string(t.parameter) + " of " + slot;
}

// Only a binding equal in both source and target is replaced. One controller can therefore drive
// several parameters, and one parameter can have several controllers. The new binding goes to the
// end, so replacing one also moves it there.
void addBinding(LiveControl& live, const MidiBinding& binding) {
    std::vector<MidiBinding> list = live.midi.midiBindings.list();
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&binding](const MidiBinding& b) {
                           return b.slot == binding.slot && b.parameter == binding.parameter &&
                                  b.sameSource(binding.input, binding.channel, binding.controller);
                       }),
        list.end());
    list.push_back(binding);
    publish(live.midi, std::move(list));
}

// The index is a place in the list as it is now; one past the end is ignored, and the other
// bindings keep their places.
void replaceBinding(LiveControl& live, std::size_t index, const MidiBinding& binding) {
    std::vector<MidiBinding> list = live.midi.midiBindings.list();
    if (index >= list.size())
        return;
    list[index] = binding;
    publish(live.midi, std::move(list));
}

// Later bindings move down one place, so an index held from before is stale: after removing index
// 2, the binding that was at 3 is at 2.
void removeBinding(LiveControl& live, std::size_t index) {
    std::vector<MidiBinding> list = live.midi.midiBindings.list();
    if (index >= list.size())
        return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    publish(live.midi, std::move(list));
}

void removeSlotBindings(LiveControl& live, int slot) {
    removeBindingsWhere(live.midi, [slot](const MidiBinding& b) { return b.slot == slot; });
}

void removeParameterBindings(LiveControl& live, int slot, int parameter) {
    removeBindingsWhere(live.midi, [slot, parameter](const MidiBinding& b) {
        return b.slot == slot && b.parameter == parameter;
    });
}

// A null plug-in and one that holds nothing both give the default identity, so two empty slots
// compare equal.
SlotPluginIdentity slotPluginIdentity(const VstPlug* plug) {
    SlotPluginIdentity identity;
    if (plug && plug->holdsPlugin()) {
        identity.holds = true;
        identity.uniqueId = plug->pluginId;
        identity.path = plug->pluginPath;
    }
    return identity;
}

// `before` must be taken before the load, as the plug-in's ID and path are read here as they stand
// afterwards. Loading the same file with the same ID keeps every binding.
bool keepBindingsThroughLoad(LiveControl& live, int slot, const SlotPluginIdentity& before,
                             const VstPlug* plug) {
    if (slotPluginIdentity(plug) == before)
        return false;
    const std::size_t count = live.midi.midiBindings.list().size();
    removeBindingsWhere(live.midi, [slot](const MidiBinding& b) {
        return b.slot == slot && b.parameter != kBypassTarget;
    });
    // Bindings are only taken out in between, so a different count means that at least one went.
    return live.midi.midiBindings.list().size() != count;
}

LiveService serviceLiveControl(RackState& r, LiveControl& live, RackView* view) {
    LiveService done;
    // Taking the request also clears it, so it is carried out once, and one arriving during the
    // recall waits for the next call. Programs count from 0 and scenes from 1: program change 2
    // recalls scene 3.
    const std::int32_t program = r.requestedScene.exchange(-1);
    if (program >= 0 && recallSceneNumber(r, live, program + 1, view))
        done.recalledScene = program + 1;
    // The editor's report is handled before a learned controller is taken, so the target has its
    // parameter by the time a binding is made from it.
    takeEditorParameter(r, live.midi);
    LearnedSource source;
    if (live.midi.midiLearn.take(source))
        completeLearn(live, source, done);
    return done;
}
