// Message boxes on Win32: MessageBoxA with no owner window. Any thread; blocks until the
// user dismisses the box.
#include <windows.h>

#include "platform/MessageBoxes.h"
#include "platform/win32/Win32Services.h"

namespace {

class Win32MessageBoxes final : public MessageBoxes {
  public:
    int show(const char* text, const char* title, unsigned flags) override {
        return MessageBoxA(nullptr, text, title, flags);
    }
};

} // namespace

MessageBoxes& win32MessageBoxes() {
    static Win32MessageBoxes instance;
    return instance;
}
