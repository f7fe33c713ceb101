// Opening and closing a slot's editor: the plug-in's own editor in a child window sized to its
// rectangle, or the generic editor with one row per parameter, each open editor one session
// the host owns; close requests from the editor's windows are posted. User-interface thread.
#include "host/win32/Win32EditorHost.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>

#include "host/EditorHost.h"
#include "host/PluginEditorOpening.h"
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

// One open editor: its host window, the plug-in's child window in it or the generic editor
// drawn on it. The editor host owns it; the slot holds plain pointers to its parts, written by
// publish alone. `serial` tells a close request of this session from one of an earlier
// session of the same slot.
struct EditorSession {
    std::uintptr_t serial = 0;
    bool ownEditor = false;
    std::unique_ptr<PlugEditorWindow> window;
    HWND child = nullptr;
    // Declared after the window: the editor goes before the window it has taken over.
    std::unique_ptr<GenericEditor> generic;
};

// The slot's view of its editor: the session's parts, or none.
void publish(VstPlug& plug, const EditorSession* session) {
    plug.editorWindow = session ? session->window.get() : nullptr;
    plug.editorChild = session ? session->child : nullptr;
    plug.genericEditor = session && session->generic ? session->generic->view() : nullptr;
    plug.editorOpen = session != nullptr;
}

// Hands the plug-in a child window of the host window and sizes both to the rectangle it
// names; returns the result of the first effEditIdle.
int openOwnEditor(VstPlug& plug, EditorSession& session) {
    PluginGate& gate = plug.gate();
    HWND window = session.window->window;
    registerChildClass();
    session.child = CreateWindowExA(0, kChildWindowClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                    window, nullptr, GetModuleHandleA("AsioPemmel.exe"), nullptr);
    // A plug-in that names no rectangle keeps the window as it was created (100 x 100 at 0, 0);
    // one that crashed on the way has its window closed by the loop timer.
    ERect rect = {};
    if (openPluginEditor(gate, session.child, rect)) {
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        placeHostWindow(window, width, height);
        SetWindowPos(session.child, nullptr, 0, 0, width, height, 0);
    }
    publish(plug, &session);
    return static_cast<int>(gate.dispatch(effEditIdle));
}

// 20 pixels per parameter; a count from a broken plug-in must not overflow the product.
int genericClientHeight(VstInt32 params) {
    constexpr VstInt32 kMostRows = (INT_MAX / 2) / kGenericRowHeight;
    if (params < 0)
        return 0;
    return (params < kMostRows ? params : kMostRows) * kGenericRowHeight;
}

int openGenericEditor(VstPlug& plug, AEffect* effect, EditorSession& session,
                      const GenericEditorLook& look) {
    HWND window = session.window->window;
    session.generic = std::make_unique<GenericEditor>(window, effect, &plug, look);
    placeHostWindow(window, kGenericWidth, genericClientHeight(plug.getNumParams()));
    publish(plug, &session);
    // Drawn at once: the rows on the screen are asked of the plug-in now.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return 0;
}

// The message-only window that carries out close requests once the window procedure that
// asked has returned.
constexpr UINT kCloseRequest = WM_APP + 1; // wParam: session serial, lParam: the VstPlug
const char kRequestWindowClass[] = "ZarnEditorRequests";

class Win32EditorHost final : public EditorHost {
  public:
    explicit Win32EditorHost(const GenericEditorLook& look) : look_(look) {}
    // A close request still posted finds no window, so it never reaches a destroyed host.
    ~Win32EditorHost() override {
        if (requests_)
            DestroyWindow(requests_);
    }
    Win32EditorHost(const Win32EditorHost&) = delete;
    Win32EditorHost& operator=(const Win32EditorHost&) = delete;

    int openEditor(VstPlug& plug, void* parentWindow) override {
        AEffect* effect = plug.effect.load();
        if (!effect || plug.editorOpen)
            return 0;
        auto made = std::make_unique<EditorSession>();
        made->serial = ++lastSerial_;
        made->ownEditor = (effect->flags & effFlagsHasEditor) != 0;
        made->window = std::make_unique<PlugEditorWindow>(GetModuleHandleA(kProgramFileName),
                                                          static_cast<HWND>(parentWindow), &plug);
        EditorSession& session = *made;
        sessions_[&plug] = std::move(made);
        SetWindowTextW(session.window->window, widePath(plug.displayName).c_str());
        if (session.ownEditor)
            return openOwnEditor(plug, session);
        return openGenericEditor(plug, effect, session, look_);
    }

    void closeEditor(VstPlug& plug) override {
        const auto found = sessions_.find(&plug);
        if (!plug.editorOpen || found == sessions_.end())
            return;
        EditorSession& session = *found->second;
        // A crashed plug-in is not called: its windows are closed by the host alone.
        // Closing the editor leaves the plug-in as it was: switched on while audio runs.
        if (session.ownEditor) {
            plug.gate().dispatch(effEditClose);
            if (session.child)
                DestroyWindow(session.child);
            session.child = nullptr;
        }
        publish(plug, nullptr);
        // A control change may be inside the generic editor's showValue on the MIDI thread; a
        // message that comes later finds no editor, one already inside is waited for.
        if (session.generic)
            plug.handOver.waitForMidiUsers();
        sessions_.erase(found); // the generic editor, then the host window
    }

    void requestClose(VstPlug& plug) override {
        const auto found = sessions_.find(&plug);
        if (found == sessions_.end())
            return;
        if (HWND requests = requestWindow())
            PostMessageA(requests, kCloseRequest, found->second->serial,
                         reinterpret_cast<LPARAM>(&plug));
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

  private:
    // A request whose session has closed since (and perhaps opened anew) finds nothing to do.
    void carryOutClose(std::uintptr_t serial, VstPlug* plug) {
        const auto found = sessions_.find(plug);
        if (found != sessions_.end() && found->second->serial == serial)
            plug->closeEditor();
    }

    static LRESULT CALLBACK requestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* host = reinterpret_cast<Win32EditorHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == kCloseRequest && host) {
            host->carryOutClose(wParam, reinterpret_cast<VstPlug*>(lParam));
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    // Made on the first request and kept for the life of the host (on the user-interface
    // thread, whose message loops deliver the requests); null when it cannot be made.
    HWND requestWindow() {
        if (requests_)
            return requests_;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = requestProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kRequestWindowClass;
        if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
        requests_ = CreateWindowExA(0, kRequestWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, wc.hInstance, nullptr);
        if (requests_)
            SetWindowLongPtrA(requests_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return requests_;
    }

    const GenericEditorLook& look_;
    std::map<const VstPlug*, std::unique_ptr<EditorSession>> sessions_;
    std::uintptr_t lastSerial_ = 0;
    HWND requests_ = nullptr;
};

} // namespace

std::unique_ptr<EditorHost> makeWin32EditorHost(const GenericEditorLook& look) {
    return std::make_unique<Win32EditorHost>(look);
}
