// The step after the plug-in menu returned a choice: load the catalogue entry with that id
// into the slot, or report an id the catalogue does not know.
#pragma once

class VstPlug;

// UI thread; blocks while the slot loads (or while the error box is shown). The result of
// the slot's loadPlugin for the entry's full path, or the error box's result.
int loadChosenEntry(VstPlug& plug, int id);
