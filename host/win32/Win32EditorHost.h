// The Win32 editor host: opens a slot's own plug-in editor or the generic editor in a
// PlugEditorWindow, and closes it again. User-interface thread only.
#pragma once

#include <memory>

class EditorHost;
struct GenericEditorLook;

// A host whose generic editors draw with `look`, read as each one opens; the look outlives the
// host. The program makes its slots' window parts with one.
std::unique_ptr<EditorHost> makeWin32EditorHost(const GenericEditorLook& look);

extern const char kChildWindowClass[]; // "TmpWindowClass"
