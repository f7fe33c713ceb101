// The window parts a slot hands its editor and plug-in menu requests to: the editor host
// windows and the plug-in popup menu, installed by the program (none in a test that does not
// install them, and then the requests do nothing).
#pragma once

class EditorHost;
class PluginChooser;

struct SlotWindows {
    EditorHost* editors = nullptr;
    PluginChooser* pluginMenu = nullptr;
};

// The one process-wide set. Written at start-up (or by a test's set-up); user-interface
// thread only.
SlotWindows& slotWindows();
