// Opening and closing a slot's editor: the plug-in's own editor in a child window sized to its
// rectangle, or the generic editor with one row per parameter. User-interface thread only.
#include "host/win32/Win32EditorHost.h"

#include <windows.h>

#include <atomic>
#include <climits>

#include "host/EditorHost.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/PlugEditorWindow.h"
#include "platform/Threads.h"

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

// Places the host window at the editor position with a client area of width x height.
void placeHostWindow(HWND window, int width, int height) {
    SetWindowPos(window, nullptr, kEditorX, kEditorY, width + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                 height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION), 0);
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr) {
    return effect->dispatcher ? effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f) : 0;
}

int openOwnEditor(VstPlug& plug, AEffect* effect, HWND window) {
    registerChildClass();
    HWND child = CreateWindowExA(0, kChildWindowClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                 window, nullptr, GetModuleHandleA("AsioPemmel.exe"), nullptr);
    plug.editorChild = child;
    dispatch(effect, effEditOpen, 0, child);
    ERect* rect = nullptr;
    dispatch(effect, effEditGetRect, 0, &rect);
    // A plug-in that names no rectangle keeps the window as it was created (100 x 100 at 0, 0).
    if (rect) {
        const int width = rect->right - rect->left;
        const int height = rect->bottom - rect->top;
        placeHostWindow(window, width, height);
        SetWindowPos(child, nullptr, 0, 0, width, height, 0);
    }
    plug.editorOpen = true;
    return static_cast<int>(dispatch(effect, effEditIdle));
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

// A control change may be inside the editor's showValue on the MIDI thread (midiMessage holds
// midiUsers raised meanwhile). The editor was unpublished first; the fence keeps that store
// ahead of the read of midiUsers, so a message that comes later finds no editor, and one
// already inside is waited for before the editor goes.
void waitForMidiThread(VstPlug& plug) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (plug.midiUsers.load() != 0)
        yieldProcessor();
}

class Win32EditorHost final : public EditorHost {
  public:
    int openEditor(VstPlug& plug, void* parentWindow) override {
        AEffect* effect = plug.effect.load();
        if (!effect || plug.editorOpen)
            return 0;
        plug.editorWindow = new PlugEditorWindow(GetModuleHandleA("Zarn.exe"),
                                                 static_cast<HWND>(parentWindow), &plug);
        HWND window = plug.editorWindow->window;
        SetWindowTextA(window, plug.displayName);
        if (effect->flags & effFlagsHasEditor)
            return openOwnEditor(plug, effect, window);
        return openGenericEditor(plug, effect, window);
    }

    void closeEditor(VstPlug& plug) override {
        if (!plug.editorOpen)
            return;
        AEffect* effect = plug.closingEffect;
        if (!effect || !effect->dispatcher)
            return;
        if (effect->flags & effFlagsHasEditor) {
            dispatch(effect, effMainsChanged, 0);
            dispatch(effect, effEditClose);
            if (plug.editorChild)
                DestroyWindow(static_cast<HWND>(plug.editorChild));
            plug.editorChild = nullptr;
        } else if (plug.genericEditor) {
            GenericEditor* editor = GenericEditor::fromView(plug.genericEditor);
            plug.genericEditor = nullptr;
            waitForMidiThread(plug);
            delete editor;
        }
        delete plug.editorWindow;
        plug.editorWindow = nullptr;
        plug.editorOpen = false;
    }
};

} // namespace

EditorHost& win32EditorHost() {
    static Win32EditorHost host;
    return host;
}
