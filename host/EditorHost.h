// Editor host windows for a slot: opening and closing a plug-in's own editor or the generic
// editor. The Win32 editor window implements it. User-interface thread only.
#pragma once

class VstPlug;

class EditorHost {
  public:
    virtual ~EditorHost() = default;
    virtual int openEditor(VstPlug& plug, void* parentWindow) = 0;
    virtual void closeEditor(VstPlug& plug) = 0;
};
