// ZarnPad's editor for Win32: a child window with four knobs drawn with GDI; dragging a knob up
// or down turns it and tells the host through audioMasterAutomate. User-interface thread only.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "plugins/editordemo/PadEditor.h"

namespace pad {

namespace {

// Draws the knob panel and turns mouse drags into parameter values. openEditor makes the child
// window and stores the PadEditor pointer in it; padWindowProc fetches that pointer for each
// message and hands painting to paint and dragging to turnKnob. Values live in PadState, so
// painting reads them afresh each time. closeEditor detaches the pointer before destroying the
// window, and openEditors decides when the window class is registered and unregistered.
constexpr int kWidth = 320;
constexpr int kHeight = 150;
constexpr int kKnobSpacing = 80;
constexpr int kKnobCentreY = 80;
constexpr int kKnobRadius = 24;
constexpr int kTickInner = 28;
constexpr int kTickOuter = 33;
constexpr int kTickCount = 28;
// Pixels of vertical travel for the full 0..1 range: dragging up 75 pixels adds 0.5.
constexpr double kDragPixelsForRange = 150.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSweepDegrees = 270.0;
const char kClassName[] = "ZarnPadEditor";

const COLORREF kBackground = RGB(24, 28, 38);
const COLORREF kKnobFace = RGB(52, 60, 80);
const COLORREF kKnobRim = RGB(120, 130, 160);
const COLORREF kAccent = RGB(240, 160, 60);
const COLORREF kDimTick = RGB(70, 76, 96);
const COLORREF kText = RGB(220, 224, 235);
const COLORREF kTitle = RGB(240, 160, 60);

// ERect runs top, left, bottom, right, so the height comes before the width.
ERect rect = {0, 0, kHeight, kWidth};
// The class lives while an editor is open: the library may be unloaded and loaded again at
// another address, and the class must then point to the new window procedure.
int openEditors = 0;

} // namespace

class PadEditor {
  public:
    explicit PadEditor(PadState& s) : state(s) {}
    // A reference, so the PadState must outlive its editor.
    PadState& state;
    HWND window = nullptr;
    // Index of the knob being dragged, or -1 when there is none; mouse moves are ignored while it
    // is -1.
    int dragParam = -1;
    int dragStartY = 0;
    float dragStartValue = 0.0f;
};

void PadEditorDeleter::operator()(PadEditor* editor) const {
    delete editor;
}

namespace {

HINSTANCE libraryInstance() {
    HMODULE module = nullptr;
    // Looks the module up by an address inside it, since a null module name would give the host's
    // executable. The reference count stays unchanged, so no FreeLibrary is owed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&libraryInstance), &module);
    return module;
}

// Angle of a value on the knob, in radians clockwise from twelve o'clock.
double angleOf(float value) {
    // Value 0 gives -135 degrees, 0.5 gives 0 (straight up) and 1 gives +135, leaving a 90 degree
    // gap at the bottom.
    return (-kSweepDegrees / 2.0 + kSweepDegrees * static_cast<double>(value)) * kPi / 180.0;
}

POINT pointAt(int cx, int cy, double angle, int radius) {
    POINT p;
    p.x = cx + static_cast<LONG>(std::lround(radius * std::sin(angle)));
    // Window y grows downward, so the cosine is subtracted: angle 0 lands directly above the
    // centre.
    p.y = cy - static_cast<LONG>(std::lround(radius * std::cos(angle)));
    return p;
}

void line(HDC dc, POINT a, POINT b) {
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
}

void drawText(HDC dc, const char* text, int left, int top, int right, int bottom) {
    RECT r = {left, top, right, bottom};
    DrawTextA(dc, text, -1, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
}

void drawKnob(HDC dc, PadState& state, int param) {
    // Each knob sits mid-column: param 0 at x = 40, param 3 at x = 280.
    const int cx = kKnobSpacing / 2 + kKnobSpacing * param;
    const int cy = kKnobCentreY;
    const float value = valueOf(state, param);

    HPEN dimPen = CreatePen(PS_SOLID, 2, kDimTick);
    HPEN litPen = CreatePen(PS_SOLID, 2, kAccent);
    HGDIOBJ oldPen = SelectObject(dc, dimPen);
    for (int t = 0; t <= kTickCount; ++t) {
        const float at = static_cast<float>(t) / kTickCount;
        // The small margin keeps float rounding from dimming the tick that equals the value. At
        // 0.5, ticks 0 to 14 light up; at 0, tick 0 still does.
        SelectObject(dc, at <= value + 1e-4f ? litPen : dimPen);
        const double a = angleOf(at);
        line(dc, pointAt(cx, cy, a, kTickInner), pointAt(cx, cy, a, kTickOuter));
    }

    HPEN rimPen = CreatePen(PS_SOLID, 1, kKnobRim);
    HBRUSH face = CreateSolidBrush(kKnobFace);
    SelectObject(dc, rimPen);
    HGDIOBJ oldBrush = SelectObject(dc, face);
    // Ellipse leaves out its right and bottom edges, hence the + 1 that keeps the circle centred.
    Ellipse(dc, cx - kKnobRadius, cy - kKnobRadius, cx + kKnobRadius + 1, cy + kKnobRadius + 1);
    HPEN pointerPen = CreatePen(PS_SOLID, 3, kText);
    SelectObject(dc, pointerPen);
    line(dc, pointAt(cx, cy, angleOf(value), 4), pointAt(cx, cy, angleOf(value), kKnobRadius - 4));
    // The old brush and pen go back first, because a GDI object must not be deleted while selected
    // into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(face);
    DeleteObject(pointerPen);
    DeleteObject(rimPen);
    DeleteObject(litPen);
    DeleteObject(dimPen);

    const int left = cx - kKnobSpacing / 2;
    const int right = cx + kKnobSpacing / 2;
    SetTextColor(dc, kText);
    drawText(dc, paramName(param), left, 26, right, 42);
    char display[16] = "";
    formatDisplay(state, param, display);
    char text[32];
    std::snprintf(text, sizeof text, "%s %s", display, paramLabel(param));
    drawText(dc, text, left, 118, right, 136);
}

void paint(PadEditor& editor) {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(editor.window, &ps);
    // Drawn off screen first, so a turning knob does not flicker.
    HDC dc = CreateCompatibleDC(target);
    // Made from the target: a new memory context holds a monochrome bitmap, and one compatible
    // with it would lose the colours.
    HBITMAP canvas = CreateCompatibleBitmap(target, kWidth, kHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    HBRUSH background = CreateSolidBrush(kBackground);
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc, &all, background);
    DeleteObject(background);

    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kTitle);
    RECT title = {8, 4, kWidth - 8, 20};
    DrawTextA(dc, "ZARNPAD  filter + tremolo", -1, &title, DT_LEFT | DT_SINGLELINE);
    for (int i = 0; i < kParamCount; ++i)
        drawKnob(dc, editor.state, i);
    SelectObject(dc, oldFont);

    BitBlt(target, 0, 0, kWidth, kHeight, dc, 0, 0, SRCCOPY);
    // Takes the canvas out of the context so that it can be deleted.
    SelectObject(dc, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
    EndPaint(editor.window, &ps);
}

void turnKnob(PadEditor& editor, int y) {
    PadState& state = editor.state;
    // Measured from where the drag began, not from the last move, so rounding does not build up
    // and returning to the start row restores the start value.
    const float value =
        static_cast<float>(editor.dragStartValue + (editor.dragStartY - y) / kDragPixelsForRange);
    setValue(state, editor.dragParam, value);
    // The host gets the value read back after setValue has brought it into 0..1, not the raw drag
    // result.
    if (state.host)
        state.host(&state.effect, audioMasterAutomate, editor.dragParam, 0, nullptr,
                   valueOf(state, editor.dragParam));
    InvalidateRect(editor.window, nullptr, FALSE);
}

LRESULT CALLBACK padWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PadEditor* editor = reinterpret_cast<PadEditor*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages sent during creation, before the pointer is stored, and during destruction, after
    // it is cleared, take this path.
    if (!editor)
        return DefWindowProcA(window, message, wParam, lParam);
    // Signed, because a captured mouse can be left of or above the window, giving negative
    // coordinates.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the erase as done, since paint covers the whole area; erasing first would
        // flicker.
        return 1;
    case WM_PAINT:
        paint(*editor);
        return 0;
    case WM_LBUTTONDOWN:
        // The check for negative x matters because -5 / 80 truncates to 0 and would pick the first
        // knob.
        if (x >= 0 && x < kKnobSpacing * kParamCount) {
            editor->dragParam = x / kKnobSpacing;
            editor->dragStartY = y;
            editor->dragStartValue = valueOf(editor->state, editor->dragParam);
            // Keeps moves and the button release coming here when the mouse leaves the window.
            SetCapture(window);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (editor->dragParam >= 0)
            turnKnob(*editor, y);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == window)
            ReleaseCapture();
        editor->dragParam = -1;
        return 0;
    // Another window may take the capture mid-drag, and the release would then never arrive here,
    // so the drag ends now.
    case WM_CAPTURECHANGED:
        editor->dragParam = -1;
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool registerClass() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = padWindowProc;
    wc.hInstance = libraryInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_HAND);
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
}

} // namespace

bool editorAvailable() {
    return true;
}

ERect* editorRect() {
    return &rect;
}

bool openEditor(PadState& state, void* parent) {
    if (state.editor || !parent)
        return false;
    // Only the first open editor registers the class; later ones share it.
    if (openEditors == 0 && !registerClass())
        return false;
    std::unique_ptr<PadEditor, PadEditorDeleter> editor(new (std::nothrow) PadEditor(state));
    if (!editor)
        return false;
    editor->window =
        CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight,
                        static_cast<HWND>(parent), nullptr, libraryInstance(), nullptr);
    if (!editor->window) {
        // Undoes the registration made above, unless other open editors still use the class.
        if (openEditors == 0)
            UnregisterClassA(kClassName, libraryInstance());
        return false;
    }
    ++openEditors;
    // Moving the unique_ptr below does not move the object, so the stored address stays valid.
    SetWindowLongPtrA(editor->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(editor.get()));
    state.editor = std::move(editor);
    return true;
}

void closeEditor(PadState& state) {
    // Emptying state.editor first makes a repeated or nested call return without effect.
    std::unique_ptr<PadEditor, PadEditorDeleter> editor = std::move(state.editor);
    if (!editor)
        return;
    SetWindowLongPtrA(editor->window, GWLP_USERDATA, 0);
    DestroyWindow(editor->window);
    editor.reset();
    // Runs after DestroyWindow, as a class cannot be unregistered while a window of it exists.
    if (--openEditors == 0)
        UnregisterClassA(kClassName, libraryInstance());
}

void idleEditor(PadState& state) {
    // The flag is taken only while an editor is open. Reading and clearing are one step, so a
    // change arriving just afterwards is kept for the next idle.
    if (state.editor && state.changedOutsideEditor.exchange(false, std::memory_order_acquire))
        InvalidateRect(state.editor->window, nullptr, FALSE);
}

} // namespace pad
