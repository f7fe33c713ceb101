// Modal message boxes with no owner window: text, title, flags, result.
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
};
