// The plug-in's side of opening its own editor: effEditOpen, then the rectangle it names.
#include "host/PluginEditorOpening.h"

bool openPluginEditor(PluginGate& gate, void* parent, ERect& rect) {
    gate.dispatch(effEditOpen, 0, 0, parent);
    return gate.editorRect(rect) && !gate.crashed();
}
