// ZarnPad's own editor: a child window in the host's editor window that draws the four knobs
// and turns them with the mouse. User-interface thread only.
#pragma once

#include "host/vst2.h"
#include "plugins/editordemo/PadState.h"

namespace pad {

// Whether this build has an editor (effFlagsHasEditor).
bool editorAvailable();
// The editor's rectangle, served by effEditGetRect.
ERect* editorRect();
// Creates the editor window inside `parent`; false when it could not be made.
bool openEditor(PadState& state, void* parent);
void closeEditor(PadState& state);
// Redraws when a value changed from outside the editor.
void idleEditor(PadState& state);

} // namespace pad
