// The slot operations that belong to windows: the editor and the plug-in menu, handed to the
// services that provide them (none in a test that does not install them). UI thread only.
#include "catalogue/PluginChooser.h"
#include "host/EditorHost.h"
#include "host/VstPlug.h"
#include "platform/Services.h"

int VstPlug::openEditor(void* parentWindow) {
    if (EditorHost* editors = services().editors)
        return editors->openEditor(*this, parentWindow);
    return 0;
}

void VstPlug::closeEditor() {
    if (EditorHost* editors = services().editors)
        editors->closeEditor(*this);
}

int VstPlug::showPluginMenu() {
    if (PluginChooser* menu = services().pluginMenu)
        return menu->showPluginMenu(*this);
    return 0;
}
