// The generic parameter editor: row painting from the three bitmaps, the relative drag, value
// refreshes from the slot, and the window procedure it installs on the editor host window.
#include "host/win32/GenericEditor.h"
#include "host/PluginText.h"
#include "host/VstPlug.h"

namespace {

constexpr int kRowWidth = 240;
constexpr int kRowHeight = 20;
constexpr int kTrackLeft = 20;
constexpr int kTrackTop = 12;
constexpr int kBarWidth = 200;
constexpr int kBarHeight = 6;
constexpr int kIgnoredJump = 100;
constexpr int kBarResource = 136;
constexpr int kDragRowResource = 137;
constexpr int kRowResource = 138;

int barWidthOf(float value) {
    if (!(value > 0.0f)) // also NaN from a broken plug-in
        return 0;
    if (value >= 1.0f)
        return kBarWidth;
    return static_cast<int>(static_cast<float>(kBarWidth) * value);
}

int cursorScreenX() {
    POINT p = {0, 0};
    GetCursorPos(&p);
    return p.x;
}

} // namespace

GenericEditor::GenericEditor(HWND window_, AEffect* effect_, VstPlug* plug_,
                             const GenericEditorLook& look)
    : effect(effect_), plug(plug_), window(window_),
      rows(effect_ ? effect_->numParams : 0, rowsOnScreen()) {
    dragRow = -1;
    paramCount = rows.count();
    uiThread = GetCurrentThreadId();

    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(genericEditorProc));
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    font = static_cast<HFONT>(look.font);

    HINSTANCE instance = static_cast<HINSTANCE>(look.instance);
    if (!instance)
        instance = GetModuleHandleA(nullptr);
    barBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(kBarResource));
    rowBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(kRowResource));
    dragRowBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(kDragRowResource));
    // The plug-in is asked for its rows' values and texts as they come into view (paint).
}

GenericEditor::~GenericEditor() {
    // The window outlives this object by a moment; it must not find it any more.
    if (window && GetWindowLongPtrA(window, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    if (barBitmap)
        DeleteObject(barBitmap);
    if (rowBitmap)
        DeleteObject(rowBitmap);
    if (dragRowBitmap)
        DeleteObject(dragRowBitmap);
}

GenericEditor* GenericEditor::fromView(ParameterView* view) {
    return view ? &static_cast<SlotView*>(view)->editor_ : nullptr;
}

void GenericEditor::editParameter(int index, float value) {
    plug->setParameter(index, value);
    plug->parameterAutomated(index, value);
}

void GenericEditor::showValue(int index, float value) {
    if (index < 0 || index >= paramCount)
        return;
    if (GetCurrentThreadId() == uiThread) {
        // A row out of view gets its value text when it comes into view (only a plug-in's
        // rows are ever held).
        if (plug && rows.holds(index))
            rows.refreshDisplay(plug->gate(), index);
        rows.setValue(index, value);
    } else {
        // The value texts belong to the painting thread; it asks the plug-in for this one.
        rows.postValue(index, value);
    }
    InvalidateRect(window, nullptr, FALSE);
}

int GenericEditor::rowLeft(int) {
    return 0;
}

int GenericEditor::rowTop(int index) {
    return index * kRowHeight;
}

GenericEditor::RowRange GenericEditor::rowsInView(HDC dc) const {
    RECT area;
    GetClientRect(window, &area);
    RECT clip;
    if (GetClipBox(dc, &clip) != ERROR)
        IntersectRect(&area, &area, &clip);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const int screenLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int screenTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const RECT screen = {screenLeft - origin.x, screenTop - origin.y,
                         screenLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN) - origin.x,
                         screenTop + GetSystemMetrics(SM_CYVIRTUALSCREEN) - origin.y};
    IntersectRect(&area, &area, &screen);
    if (IsRectEmpty(&area) || area.bottom <= 0)
        return {0, 0};
    const int first = area.top < 0 ? 0 : area.top / kRowHeight;
    int last = (area.bottom + kRowHeight - 1) / kRowHeight;
    if (last > paramCount)
        last = paramCount;
    return {first, last > first ? last : first};
}

int GenericEditor::rowsOnScreen() {
    // Rows in view at once: a screen's height of them, with a part row above and below.
    return GetSystemMetrics(SM_CYVIRTUALSCREEN) / kRowHeight + 2;
}

void GenericEditor::paint() {
    HDC dc = GetDC(window);
    if (!dc)
        return;
    // Only the rows on the screen are asked for, and drawn: a plug-in may have thousands.
    const RowRange view = rowsInView(dc);
    if (effect && plug)
        rows.fetch(plug->gate(), view.first, view.last);
    for (int i = view.first; i < view.last; ++i) {
        const int top = rowTop(i);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ first = SelectObject(memory, i == dragRow ? dragRowBitmap : rowBitmap);
        BitBlt(dc, rowLeft(i), top, kRowWidth, kRowHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, barBitmap);
        BitBlt(dc, kTrackLeft, top + kTrackTop, barWidthOf(rows.value(i)), kBarHeight, memory, 0, 0,
               SRCCOPY);
        SelectObject(memory, first);
        DeleteDC(memory);
    }
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, RGB(51, 51, 102));
    SetBkMode(dc, TRANSPARENT);
    for (int i = view.first; i < view.last; ++i) {
        if (!rows.holds(i)) // more rows in view than places for texts (a taller screen since)
            continue;
        const int top = rowTop(i);
        RECT nameRect = {16, top + 2, 100, top + 12};
        RECT displayRect = {110, top + 2, 180, top + 12};
        RECT labelRect = {185, top + 2, 230, top + 12};
        DrawTextA(dc, rows.name(i), -1, &nameRect, DT_CENTER);
        DrawTextA(dc, rows.display(i), -1, &displayRect, DT_CENTER);
        DrawTextA(dc, rows.label(i), -1, &labelRect, DT_CENTER);
    }
    if (previousFont)
        SelectObject(dc, previousFont);
    ReleaseDC(window, dc);
}

void GenericEditor::mouseDown(int, int y) {
    SetCapture(window);
    lastCursorX = cursorScreenX();
    dragRow = y / kRowHeight;
    if (dragRow >= paramCount)
        dragRow = -1;
    else
        InvalidateRect(window, nullptr, FALSE);
}

void GenericEditor::mouseMove() {
    if (dragRow == -1)
        return;
    const int x = cursorScreenX();
    const int dx = x - lastCursorX;
    float value = rows.value(dragRow);
    if (dx < kIgnoredJump && dx > -kIgnoredJump)
        value += static_cast<float>(dx) / static_cast<float>(kBarWidth);
    if (value < 0.0f)
        value = 0.0f;
    if (value > 1.0f)
        value = 1.0f;
    editParameter(dragRow, value);
    lastCursorX = x;
    InvalidateRect(window, nullptr, FALSE);
}

void GenericEditor::mouseUp() {
    if (GetCapture() == window)
        ReleaseCapture();
    if (dragRow != -1)
        InvalidateRect(window, nullptr, FALSE);
    dragRow = -1;
}

// The row's right-click menu: learn a MIDI control for its parameter, or forget the learned
// ones. The slot keeps the request; the rack's timer carries it out.
void GenericEditor::rowMenu(int y) {
    const int row = y / kRowHeight;
    if (row < 0 || row >= paramCount)
        return;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    constexpr UINT kLearn = 1;
    constexpr UINT kForget = 2;
    AppendMenuA(menu, MF_STRING, kLearn, "Learn MIDI control");
    AppendMenuA(menu, MF_STRING, kForget, "Forget MIDI controls");
    POINT at;
    GetCursorPos(&at);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (chosen == kLearn)
        plug->learnRequest = row;
    else if (chosen == kForget)
        plug->forgetRequest = row;
}

LRESULT CALLBACK genericEditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    GenericEditor* editor =
        reinterpret_cast<GenericEditor*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    LRESULT result = 1;
    if (message != WM_CLOSE)
        result = DefWindowProcA(window, message, wParam, lParam);
    if (!editor)
        return result;
    switch (message) {
    case WM_PAINT:
        editor->paint();
        break;
    case WM_CLOSE:
        // Carried out after this procedure returns, which then no longer uses the editor.
        editor->plug->requestEditorClose();
        break;
    case WM_MOUSEMOVE:
        editor->mouseMove();
        break;
    case WM_LBUTTONDOWN:
        editor->mouseDown(LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_LBUTTONUP:
        editor->mouseUp();
        break;
    case WM_RBUTTONUP:
        editor->rowMenu(HIWORD(lParam));
        break;
    default:
        break;
    }
    return result;
}
