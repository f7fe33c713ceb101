// Editor host windows for a slot: opening and closing a plug-in's own editor or the generic
// editor, and a close asked for from inside one of its windows. The Win32 editor window
// implements it. User-interface thread only.
#pragma once

class VstPlug;

class EditorHost {
  public:
    virtual ~EditorHost() = default;
    virtual int openEditor(VstPlug& plug, void* parentWindow) = 0;
    virtual void closeEditor(VstPlug& plug) = 0;
    // A close asked for from inside a window procedure of the slot's editor: carried out once
    // that procedure has returned (the editor's objects are never destroyed under their own
    // procedure). Nothing when the slot has no editor open.
    virtual void requestClose(VstPlug& plug) = 0;
    // The plug-in asks for a client area of width x height for its own editor; false when the
    // slot has no such editor open.
    virtual bool resizeEditor(VstPlug& plug, int width, int height) = 0;
};
