// The editor host window: the "VSTPWindowClass" class, counted registration, creation,
// destruction and its window procedure. User-interface thread only.
#include "host/win32/PlugEditorWindow.h"

#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"

int editorClassUsers = 0;
const char kEditorWindowClass[] = "VSTPWindowClass";

namespace {

void registerEditorClass(HINSTANCE instance) {
    WNDCLASSA wc = {};
    wc.style = 0;
    wc.lpfnWndProc = editorWindowProc;
    wc.hInstance = instance;
    wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 0));
    wc.lpszClassName = kEditorWindowClass;
    // A registered class's brush is the system's to delete when the class is unregistered;
    // one that no class took is still ours.
    if (!RegisterClassA(&wc) && wc.hbrBackground)
        DeleteObject(wc.hbrBackground);
}

PlugEditorWindow* windowObject(HWND window) {
    return reinterpret_cast<PlugEditorWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

} // namespace

PlugEditorWindow::PlugEditorWindow(HINSTANCE instance_, HWND parentWindow_, VstPlug* plug_) {
    plug = plug_;
    instance = instance_;
    if (editorClassUsers == 0)
        registerEditorClass(instance);
    ++editorClassUsers;
    parentWindow = parentWindow_;
    window = CreateWindowExA(0, kEditorWindowClass, "VST PlugIn",
                             WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 100,
                             parentWindow, nullptr, instance, nullptr);
    if (window)
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PlugEditorWindow::~PlugEditorWindow() {
    if (window) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        window = nullptr;
    }
    // Unregistering also deletes the class's background brush.
    if (--editorClassUsers == 0)
        UnregisterClassA(kEditorWindowClass, instance);
}

void paintGenericEditor(VstPlug& plug) {
    if (GenericEditor* editor = GenericEditor::fromView(plug.genericEditor))
        editor->paint();
}

LRESULT CALLBACK editorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PlugEditorWindow* object = windowObject(window);
    LRESULT result = 1;
    if (message != WM_CLOSE)
        result = DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_PAINT && object && object->plug) {
        paintGenericEditor(*object->plug);
    } else if (message == WM_CLOSE && object && object->plug) {
        // Carried out after this procedure returns: the window goes with the editor.
        object->plug->requestEditorClose();
    }
    return result;
}
