// The step after the plug-in menu returned a choice: load the catalogue entry with that id
// into the slot, or report an id the catalogue does not know.
#pragma once

class MessageBoxes;
class VstPlug;
struct PlugCatalogue;

// UI thread; blocks while the slot loads (or while the error box is shown). The result of
// the slot's loadPlugin for the entry's full path, or the result of the "Menu error" box shown
// through `boxes`.
int loadChosenEntry(VstPlug& plug, const PlugCatalogue& catalogue, int id, MessageBoxes& boxes);
