// The Win32 editor host: opens a slot's own plug-in editor or the generic editor in a
// PlugEditorWindow, and closes it again. User-interface thread only.
#pragma once

class EditorHost;

// The process-wide instance the program makes its slots' window parts with.
EditorHost& win32EditorHost();

extern const char kChildWindowClass[]; // "TmpWindowClass"
