// The window parts a slot hands its editor and plug-in menu requests to: the editor host
// windows and the plug-in popup menu, which the program makes its slots with (none in a test
// that does not give them, and then the requests do nothing).
#pragma once

class EditorHost;
class PluginChooser;

struct SlotWindows {
    EditorHost* editors = nullptr;
    PluginChooser* pluginMenu = nullptr;
};
