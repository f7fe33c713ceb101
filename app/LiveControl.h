// Live control on the user-interface thread: storing the rack into a scene and recalling one,
// MIDI learn from a generic editor row, a plug-in's own editor or for a slot's bypass, and the
// 40 ms service that carries out what the MIDI thread asked for.
#pragma once

#include <string>

#include "app/SceneList.h"
#include "audio/RackState.h"
#include "midi/LiveMidi.h"

class RackView;
class VstPlug;

// A rack's live control: the state the MIDI thread reads (zones, sounding notes, bindings,
// learn) and the scenes. One per rack, owned beside its RackState and handed in with it.
struct LiveControl {
    LiveMidi midi;
    SceneList scenes; // user-interface thread only
};

// UI thread. The rack's current state as a scene of that name.
Scene captureScene(const RackState& r, const LiveControl& live, const std::string& name);
// UI thread. Programs are set here (only where they differ, so a slot keeping its program
// keeps its sound); routes and zones change now, for the next message; bypass and input mutes
// change together at the next block boundary (at once while no audio runs). Nothing is stopped
// or reloaded. The view, if any, is shown the new programs and MIDI choices.
void recallScene(RackState& r, LiveControl& live, const Scene& scene, RackView* view);
// UI thread. Recalls the scene of that number; false when there is none.
bool recallSceneNumber(RackState& r, LiveControl& live, int number, RackView* view);

// UI thread. The next control change from any selected port binds to the slot's parameter
// (kBypassTarget: toggles its bypass). A new arm replaces an earlier one.
void armLearn(RackState& r, LiveControl& live, int slot, int parameter);
// UI thread. First the next parameter the slot's plug-in reports from its own editor, then the
// next control change.
void armEditorLearn(RackState& r, LiveControl& live, int slot);
void cancelLearn(RackState& r, LiveControl& live);
// UI thread. A text for the window: what is being learned, empty when nothing is.
std::string learnStatus(const LiveControl& live);

// UI thread. Adds the binding, replacing one with the same source and target.
void addBinding(LiveControl& live, const MidiBinding& binding);
void replaceBinding(LiveControl& live, std::size_t index, const MidiBinding& binding);
void removeBinding(LiveControl& live, std::size_t index);
// UI thread. Removes every binding of the slot (its plug-in changed, or the user asked).
void removeSlotBindings(LiveControl& live, int slot);
void removeParameterBindings(LiveControl& live, int slot, int parameter);

// Which plug-in a slot holds, as its parameter bindings see it: its unique ID and file.
struct SlotPluginIdentity {
    bool holds = false;
    int uniqueId = 0;
    std::string path;
    bool operator==(const SlotPluginIdentity& o) const {
        return holds == o.holds && uniqueId == o.uniqueId && path == o.path;
    }
};
SlotPluginIdentity slotPluginIdentity(const VstPlug* plug);
// UI thread, after a load into the slot from its menu: unless the slot holds the same plug-in
// as before, its parameter bindings go, since the parameters they named went with the old
// plug-in; its bypass bindings stay, they are the slot's. True when bindings went.
bool keepBindingsThroughLoad(LiveControl& live, int slot, const SlotPluginIdentity& before,
                             const VstPlug* plug);

// What one service call did, for the windows to refresh.
struct LiveService {
    int recalledScene = 0; // the scene number recalled, 0 for none
    bool bindingsChanged = false;
};
// UI thread, every 40 ms: recalls a scene asked for by program change, completes MIDI learn.
LiveService serviceLiveControl(RackState& r, LiveControl& live, RackView* view);
