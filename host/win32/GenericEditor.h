// The generic parameter editor: one 240 x 20 row per parameter (name, value text, unit, bar)
// drawn into the editor host window, whose procedure it takes over, the rows on the screen only;
// a drag moves a value.
#pragma once

#include <windows.h>

#include "host/GenericEditorRows.h"
#include "host/ParameterView.h"
#include "host/vst2.h"

class VstPlug;

// What every generic editor draws with: the module whose resources hold its bitmaps (null:
// the program's own) and the label font (HFONT; null: the system font). The program's is set
// once its font exists; user-interface thread only.
struct GenericEditorLook {
    void* instance = nullptr; // HINSTANCE
    void* font = nullptr;     // HFONT
};

class GenericEditor {
  public:
    // UI. Takes over `window` and loads the bitmaps of `look`, whose font it draws with (the
    // font outlives the editor); the plug-in is asked for a row's value and texts when the row
    // first comes into view.
    GenericEditor(HWND window, AEffect* effect, VstPlug* plug, const GenericEditorLook& look);
    virtual ~GenericEditor(); // UI
    // UI: sets a parameter through the slot, which shows it back through showValue.
    virtual void editParameter(int index, float value);
    // UI or MIDI thread; never allocates or locks (its one system call is InvalidateRect). On
    // the user-interface thread the row's value text is fetched at once; from another thread
    // the value is posted and its text fetched when the window next paints.
    virtual void showValue(int index, float value);
    // UI. Draws the rows on the screen, asking the plug-in for those not held yet.
    virtual void paint();
    virtual int rowLeft(int index);
    virtual int rowTop(int index);

    void idle() {}
    void mouseDown(int x, int y); // UI: client coordinates of the press
    void mouseMove();             // UI: reads the cursor's screen position
    void mouseUp();               // UI
    void rowMenu(int y);          // UI; the right-click menu of the row at y

    GenericEditor(const GenericEditor&) = delete;
    GenericEditor& operator=(const GenericEditor&) = delete;

    // What the slot holds (VstPlug::genericEditor) and the way back to its editor; fromView
    // takes only what view() gave out (or null).
    ParameterView* view() { return &slotView; }
    static GenericEditor* fromView(ParameterView* view);

    AEffect* effect = nullptr;
    VstPlug* plug = nullptr;
    HWND window = nullptr;
    HBITMAP barBitmap = nullptr;
    HBITMAP rowBitmap = nullptr;
    HBITMAP dragRowBitmap = nullptr;
    HFONT font = nullptr;
    int lastCursorX = 0;
    int paramCount = 0;
    int dragRow = -1;
    // Values of every row, names, labels and displays of the rows in view, with the hand-over
    // of values from the MIDI thread.
    GenericEditorRows rows;

  private:
    class SlotView final : public ParameterView {
      public:
        explicit SlotView(GenericEditor& editor) : editor_(editor) {}
        void showValue(int index, float value) override { editor_.showValue(index, value); }
        void idle() override { editor_.idle(); }
        GenericEditor& editor_;
    };

    struct RowRange {
        int first;
        int last; // past the last
    };
    // The rows of the client area the device context can draw into on the screen.
    RowRange rowsInView(HDC dc) const;
    static int rowsOnScreen();

    SlotView slotView{*this};
    DWORD uiThread = 0;
};

// The window procedure the generic editor installs on its host window.
LRESULT CALLBACK genericEditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
