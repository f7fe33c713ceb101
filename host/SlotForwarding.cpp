// The slot operations that belong to windows: the editor and the plug-in menu, handed to the
// window parts that provide them (none in a test that does not install them). UI thread only.
#include "host/EditorHost.h"
#include "host/PluginChooser.h"
#include "host/SlotRegistry.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"

SlotWindows& slotWindows() {
    static SlotWindows instance;
    return instance;
}

int VstPlug::openEditor(void* parentWindow) {
    ThreadMark mark(uiThread);
    if (EditorHost* editors = slotWindows().editors)
        return editors->openEditor(*this, parentWindow);
    return 0;
}

void VstPlug::closeEditor() {
    ThreadMark mark(uiThread);
    if (EditorHost* editors = slotWindows().editors)
        editors->closeEditor(*this);
}

void VstPlug::requestEditorClose() {
    if (EditorHost* editors = slotWindows().editors)
        editors->requestClose(*this);
}

int VstPlug::showPluginMenu() {
    if (PluginChooser* menu = slotWindows().pluginMenu)
        return menu->showPluginMenu(*this);
    return 0;
}
