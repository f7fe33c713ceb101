// Message boxes on Win32: MessageBoxW owned by the rack window on the user-interface thread,
// so the window takes no clicks while one shows. Any thread; blocks until dismissed.
#include <windows.h>

#include "platform/MessageBoxes.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"

namespace {

class Win32MessageBoxes final : public MessageBoxes {
  public:
    int show(const char* text, const char* title, unsigned flags) override {
        // Only the owner's own thread disables it: a box of the audio thread must not wait
        // for the user-interface thread.
        HWND owner = GetCurrentThreadId() == ownerThread_ ? owner_ : nullptr;
        // The rack's texts are UTF-8 (a path in them may hold any letters), shown wide.
        return MessageBoxW(owner, widePath(text).c_str(), widePath(title).c_str(), flags);
    }
    void setOwner(void* window) override {
        owner_ = static_cast<HWND>(window);
        ownerThread_ = GetCurrentThreadId();
    }

  private:
    HWND owner_ = nullptr;
    DWORD ownerThread_ = 0;
};

} // namespace

MessageBoxes& win32MessageBoxes() {
    static Win32MessageBoxes instance;
    return instance;
}
