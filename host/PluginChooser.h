// The plug-in popup menu as a slot sees it: pop it up and load the chosen plug-in.
// User-interface thread only.
#pragma once

class VstPlug;

class PluginChooser {
  public:
    virtual ~PluginChooser() = default;
    // 0 when dismissed; otherwise the result of the slot's loadPlugin, or of the error box.
    virtual int showPluginMenu(VstPlug& plug) = 0;
};
