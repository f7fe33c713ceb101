// Opening and closing a slot's editor: the plug-in's own editor in a child window sized to its
// rectangle, or the generic editor with one row per parameter. User-interface thread only.
#include "host/win32/Win32EditorHost.h"

#include <windows.h>

#include <climits>

#include "host/EditorHost.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/PlugEditorWindow.h"
#include "platform/ProgramFile.h"
#include "platform/win32/WidePaths.h"

const char kChildWindowClass[] = "TmpWindowClass";

namespace {

constexpr int kEditorX = 200;
constexpr int kEditorY = 150;
constexpr int kGenericWidth = 240;
constexpr int kGenericRowHeight = 20;

// Registered the first time an own editor opens and kept for the life of the process.
bool childClassRegistered = false;

void registerChildClass() {
    if (childClassRegistered)
        return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA("thrennowvst.dll");
    wc.hbrBackground = CreateSolidBrush(RGB(5, 48, 64));
    wc.lpszClassName = kChildWindowClass;
    childClassRegistered = RegisterClassA(&wc) != 0;
    if (!childClassRegistered) {
        childClassRegistered = GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        DeleteObject(wc.hbrBackground); // no class took it
    }
}

// Places the host window at the editor position with a client area of width x height; with
// SWP_NOMOVE in flags it keeps its place.
void placeHostWindow(HWND window, int width, int height, UINT flags = 0) {
    SetWindowPos(window, nullptr, kEditorX, kEditorY, width + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                 height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION),
                 flags);
}

int openOwnEditor(VstPlug& plug, HWND window) {
    PluginGate& gate = plug.gate;
    registerChildClass();
    HWND child = CreateWindowExA(0, kChildWindowClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                 window, nullptr, GetModuleHandleA("AsioPemmel.exe"), nullptr);
    plug.editorChild = child;
    gate.dispatch(effEditOpen, 0, 0, child);
    ERect* rect = nullptr;
    gate.dispatch(effEditGetRect, 0, 0, &rect);
    // A plug-in that names no rectangle keeps the window as it was created (100 x 100 at 0, 0);
    // one that crashed on the way has its window closed by the loop timer.
    if (rect && !gate.crashed()) {
        const int width = rect->right - rect->left;
        const int height = rect->bottom - rect->top;
        placeHostWindow(window, width, height);
        SetWindowPos(child, nullptr, 0, 0, width, height, 0);
    }
    plug.editorOpen = true;
    return static_cast<int>(gate.dispatch(effEditIdle));
}

// 20 pixels per parameter; a count from a broken plug-in must not overflow the product.
int genericClientHeight(VstInt32 params) {
    constexpr VstInt32 kMostRows = (INT_MAX / 2) / kGenericRowHeight;
    if (params < 0)
        return 0;
    return (params < kMostRows ? params : kMostRows) * kGenericRowHeight;
}

int openGenericEditor(VstPlug& plug, AEffect* effect, HWND window) {
    GenericEditor* editor = new GenericEditor(window, effect, &plug);
    plug.genericEditor = editor->view();
    placeHostWindow(window, kGenericWidth, genericClientHeight(plug.getNumParams()));
    plug.editorOpen = true;
    return 0;
}

class Win32EditorHost final : public EditorHost {
  public:
    int openEditor(VstPlug& plug, void* parentWindow) override {
        AEffect* effect = plug.effect.load();
        if (!effect || plug.editorOpen)
            return 0;
        plug.editorWindow = new PlugEditorWindow(GetModuleHandleA(kProgramFileName),
                                                 static_cast<HWND>(parentWindow), &plug);
        HWND window = plug.editorWindow->window;
        SetWindowTextW(window, widePath(plug.displayName).c_str());
        if (effect->flags & effFlagsHasEditor)
            return openOwnEditor(plug, window);
        return openGenericEditor(plug, effect, window);
    }

    void closeEditor(VstPlug& plug) override {
        if (!plug.editorOpen)
            return;
        AEffect* effect = plug.gate.plugin();
        if (!effect)
            return;
        // A crashed plug-in is not called: its windows are closed by the host alone.
        // Closing the editor leaves the plug-in as it was: switched on while audio runs.
        if (effect->flags & effFlagsHasEditor) {
            plug.gate.dispatch(effEditClose);
            if (plug.editorChild)
                DestroyWindow(static_cast<HWND>(plug.editorChild));
            plug.editorChild = nullptr;
        } else if (plug.genericEditor) {
            GenericEditor* editor = GenericEditor::fromView(plug.genericEditor);
            plug.genericEditor = nullptr;
            // A control change may be inside the editor's showValue on the MIDI thread; a
            // message that comes later finds no editor, one already inside is waited for.
            plug.handOver.waitForMidiUsers();
            delete editor;
        }
        delete plug.editorWindow;
        plug.editorWindow = nullptr;
        plug.editorOpen = false;
    }

    // The plug-in's own editor asks for another size (audioMasterSizeWindow): the host window
    // keeps its place and takes the new client size, the child window with it.
    bool resizeEditor(VstPlug& plug, int width, int height) override {
        if (!plug.editorOpen || !plug.editorWindow || !plug.editorChild)
            return false;
        placeHostWindow(plug.editorWindow->window, width, height,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(static_cast<HWND>(plug.editorChild), nullptr, 0, 0, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
};

} // namespace

EditorHost& win32EditorHost() {
    static Win32EditorHost host;
    return host;
}
