// The slot operations that belong to windows: the editor and the plug-in menu, handed to the
// window parts the slot was made with (none: the request does nothing). UI thread only.
#include "host/EditorHost.h"
#include "host/PluginChooser.h"
#include "host/SlotRegistry.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"

int VstPlug::openEditor(void* parentWindow) {
    ThreadMark mark(uiThread);
    if (EditorHost* editors = windows_.editors)
        return editors->openEditor(*this, parentWindow);
    return 0;
}

void VstPlug::closeEditor() {
    ThreadMark mark(uiThread);
    if (editorOpen)
        stateChanges.fetch_add(1, std::memory_order_relaxed);
    if (EditorHost* editors = windows_.editors)
        editors->closeEditor(*this);
}

void VstPlug::requestEditorClose() {
    if (EditorHost* editors = windows_.editors)
        editors->requestClose(*this);
}

int VstPlug::showPluginMenu() {
    if (PluginChooser* menu = windows_.pluginMenu)
        return menu->showPluginMenu(*this);
    return 0;
}
