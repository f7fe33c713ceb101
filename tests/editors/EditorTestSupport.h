// What the Windows-side editor tests share: the real editor host installed over the test
// services, a message pump, the recorder fixture's control block, and client-area screenshots
// read back pixel by pixel and kept as build artefacts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/RackState.h"
#include "host/EditorHost.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/Win32EditorHost.h"
#include "plugins/fixtures/RecorderProtocol.h"
#include "support/Screenshot.h"
#include "support/TestServices.h"
#include "support/Utf8Calls.h"

// The test services, the Win32 editor host as the slots' window part, and the label font the
// program creates at start-up. The test's slots are made with services_.set and windows.
class EditorTestEnvironment {
  public:
    TestServices services_;
    // The bitmaps are linked into the test executable: the null instance finds them there.
    GenericEditorLook look;
    std::unique_ptr<EditorHost> editors = makeWin32EditorHost(look);
    SlotWindows windows{editors.get(), nullptr};

    EditorTestEnvironment() {
        // As the program makes it: 12 pixels high, Arial.
        font_ =
            CreateFontA(12, 5, 0, 0, 1, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
        look.font = font_;
    }
    ~EditorTestEnvironment() { DeleteObject(font_); }
    EditorTestEnvironment(const EditorTestEnvironment&) = delete;
    EditorTestEnvironment& operator=(const EditorTestEnvironment&) = delete;

  private:
    HFONT font_ = nullptr;
};

// Dispatches this thread's messages for about `ms` milliseconds (at least one full pass).
inline void pumpMessages(DWORD ms = 100) {
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        // Bounded by the time as well: a flood of repaints must not hold the pump.
        while (GetTickCount() - start < ms && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

// The test's own hold on a recorder fixture, so its control block outlives the slot's unload.
class RecorderFixture {
  public:
    explicit RecorderFixture(const std::string& name) : path(pluginPath(name)) {
        module_ = loadLibraryUtf8(path.c_str());
        if (!module_)
            return;
        auto control = reinterpret_cast<RecorderControlProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kRecorderControlExport)));
        auto reset = reinterpret_cast<RecorderResetProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kRecorderResetExport)));
        resetLog_ = reinterpret_cast<RecorderResetProc>(
            reinterpret_cast<void*>(GetProcAddress(module_, kRecorderResetLogExport)));
        if (reset)
            reset();
        if (control)
            block = control();
    }
    ~RecorderFixture() {
        if (module_)
            FreeLibrary(module_);
    }
    RecorderFixture(const RecorderFixture&) = delete;
    RecorderFixture& operator=(const RecorderFixture&) = delete;

    void resetLog() {
        if (resetLog_)
            resetLog_();
    }
    // The dispatcher calls logged since the last reset, in order.
    std::vector<RecorderCall> dispatcherCalls() const {
        std::vector<RecorderCall> calls;
        for (int i = 0; block && i < block->callCount; ++i)
            if (block->calls[i].kind == kRecordDispatcher)
                calls.push_back(block->calls[i]);
        return calls;
    }
    std::vector<std::int32_t> dispatcherOpcodes() const {
        std::vector<std::int32_t> opcodes;
        for (const RecorderCall& call : dispatcherCalls())
            opcodes.push_back(call.opcode);
        return opcodes;
    }
    int count(std::int32_t opcode) const {
        int n = 0;
        for (const RecorderCall& call : dispatcherCalls())
            n += call.opcode == opcode ? 1 : 0;
        return n;
    }

    std::string path;
    RecorderControl* block = nullptr;

  private:
    HMODULE module_ = nullptr;
    RecorderResetProc resetLog_ = nullptr;
};

// The outer size the editor window must have for a client area of width x height.
inline SIZE expectedOuterSize(int width, int height) {
    SIZE s;
    s.cx = width + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    s.cy = height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    return s;
}

inline std::string windowText(HWND window) {
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string className(HWND window) {
    char text[256] = "";
    GetClassNameA(window, text, sizeof text);
    return text;
}
