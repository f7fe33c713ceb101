// Modal message boxes owned by the rack window: text, title, flags, result.
// Tests record them instead of showing them. Any thread; blocks until dismissed.
#pragma once

// Flag values as the Win32 MessageBox takes them.
enum MessageBoxFlags : unsigned {
    kBoxOk = 0x0,
    kBoxSystemModal = 0x1000,
};
constexpr int kBoxResultOk = 1;

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual int show(const char* text, const char* title, unsigned flags) = 0;
    // UI thread, at start-up and shutdown: the window the boxes of that thread belong to; it
    // takes no input while one of them shows (null: no owner). Boxes of other threads have
    // none.
    virtual void setOwner(void* window) { (void)window; }
};
