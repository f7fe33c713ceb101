// The top-level window that hosts one slot's editor, the plug-in's own or the generic one, and
// the window class behind it. User-interface thread only.
#pragma once

#include <windows.h>

class VstPlug;

// Live PlugEditorWindow objects of all slots; the window class exists while it is above 0.
extern int editorClassUsers;

class PlugEditorWindow {
  public:
    // Creates and shows the host window, titled "VST PlugIn", at (0, 0) with 100 x 100 pixels.
    PlugEditorWindow(HINSTANCE instance, HWND parentWindow, VstPlug* plug);
    // Destroys the host window; the last one unregisters the window class.
    virtual ~PlugEditorWindow();

    PlugEditorWindow(const PlugEditorWindow&) = delete;
    PlugEditorWindow& operator=(const PlugEditorWindow&) = delete;

    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    HWND parentWindow = nullptr;
    VstPlug* plug = nullptr;
};

// Window procedure of "VSTPWindowClass": answers the close request itself (the system's close
// handling would destroy the window behind the slot's back) by asking the slot's editor host
// to close the editor once the procedure has returned, and paints a generic editor.
LRESULT CALLBACK editorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the slot's generic editor, when it has one.
void paintGenericEditor(VstPlug& plug);

extern const char kEditorWindowClass[]; // "VSTPWindowClass"
