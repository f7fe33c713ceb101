// The plug-in's side of opening its own editor, the same on every platform: the parent window
// handed over and the size the plug-in names, each call through the slot's gate.
#pragma once

#include "host/PluginGate.h"

// UI thread. effEditOpen with `parent`, then effEditGetRect. True, with `rect` filled, when the
// plug-in names a rectangle and has not crashed on the way (its windows are then the host's to
// close, without calling it).
bool openPluginEditor(PluginGate& gate, void* parent, ERect& rect);
