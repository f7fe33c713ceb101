// ZarnPad without an editor: the build for platforms with no window system of its own here.
#include "plugins/editordemo/PadEditor.h"

namespace pad {

bool editorAvailable() {
    return false;
}
ERect* editorRect() {
    return nullptr;
}
bool openEditor(PadState&, void*) {
    return false;
}
void closeEditor(PadState&) {}
// No editor is ever made in this build.
void PadEditorDeleter::operator()(PadEditor*) const {}
void idleEditor(PadState&) {}

} // namespace pad
