// ZarnPluginHost.exe: runs one plug-in for a rack in a process of its own. It loads the plug-in
// with the rack's own loading rules, entry points, host callback and fault guard (an in-process
// gate of a local slot), serves the rack's control calls on its main thread (the plug-in's
// user-interface thread, where its editor window lives) and its blocks on an audio thread, and
// ends when the rack asks, or when the rack's process has ended.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "host/EditorHost.h"
#include "host/PluginBridge.h"
#include "host/PluginText.h"
#include "host/RackTime.h"
#include "host/SlotRegistry.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "platform/FaultGuard.h"
#include "platform/Services.h"
#include "platform/win32/InstallServices.h"
#include "platform/win32/Win32ChildLink.h"

namespace {

// WinMain sets both of these before it starts the audio thread, which uses them without a check;
// after that only the records inside the shared block change.
bridge::Shared* gShared = nullptr;
ParentLink gLink;

// Any thread of the plug-in: one notice into the ring (threads of the plug-in take turns).
void postNotice(bridge::NoticeKind kind, std::int32_t index, float value) {
    bridge::Notices& n = gShared->notices;
    // A spin lock: whoever swaps a 0 for the 1 owns the write side. The main thread comes through
    // here too, so the section stays short and calls nothing of the plug-in.
    while (n.writing.exchange(1, std::memory_order_acquire) != 0)
        YieldProcessor();
    const std::uint32_t written = n.written.load(std::memory_order_relaxed);
    // Both counts run on without being reset, so their unsigned difference is the number of unread
    // notices, even after a wrap: written 5 and read 3 leave two waiting. A full ring drops the
    // new notice and counts it rather than hold up a thread of the plug-in.
    if (written - n.read.load(std::memory_order_acquire) >= bridge::kNoticeCapacity) {
        n.dropped.fetch_add(1, std::memory_order_relaxed);
    } else {
        // The mask picks the place, which needs a capacity that is a power of two. The record is
        // filled before the count is released, so a reader that sees the new count sees the whole
        // notice.
        n.items[written & (bridge::kNoticeCapacity - 1)] = {kind, index, value, 0};
        n.written.store(written + 1, std::memory_order_release);
    }
    n.writing.store(0, std::memory_order_release);
}

// The local slot: what the host callback knows the plug-in by. Automation goes to the rack.
class HostedSlot final : public VstPlug {
  public:
    using VstPlug::VstPlug;
    void parameterAutomated(VstInt32 index, float value) override {
        postNotice(bridge::kAutomate, index, value);
    }
};

// The plug-in's editor in a top-level window of this program, put where the rack's editor
// window is and titled as it is (a window of another process cannot be a parent here: Wine
// draws no child window across processes).
class HostedEditor final : public EditorHost {
  public:
    HWND window = nullptr;

    // These three do nothing because the window here follows the rack's calls: dispatchCall makes
    // it for a window argument, shows it after effEditOpen and destroys it after effEditClose.
    int openEditor(VstPlug&, void*) override { return 0; }
    void closeEditor(VstPlug&) override {}
    void requestClose(VstPlug&) override {}
    bool resizeEditor(VstPlug&, int width, int height) override {
        if (!window)
            return false;
        size(width, height);
        return true;
    }

    HWND make(HWND rackWindow) {
        registerClass();
        wchar_t title[256] = L"";
        // Place and empty title for when the rack gives no window, or one that no longer exists.
        RECT place = {100, 100, 200, 200};
        if (rackWindow && IsWindow(rackWindow)) {
            HWND top = GetAncestor(rackWindow, GA_ROOT);
            GetWindowTextW(top, title, 256);
            GetWindowRect(top, &place);
        }
        // Without WS_CHILD the window argument names an owner, not a parent, so the editor stays
        // above the rack's window. It is created hidden and with a provisional size; size() and
        // show() come later.
        window = CreateWindowExW(0, kClass, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                 place.left, place.top, 200, 100,
                                 rackWindow ? GetAncestor(rackWindow, GA_ROOT) : nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        return window;
    }
    void show() {
        if (window) {
            ShowWindow(window, SW_SHOWNORMAL);
            UpdateWindow(window);
        }
    }
    // Width and height are those of the client area; the frame is added around them. The callers
    // check that the window exists.
    void size(int width, int height) {
        RECT r = {0, 0, width, height};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
        // The adjusted rectangle starts left of and above zero, so both edges count: a client
        // width of 300 with 3-pixel borders runs from -3 to 303, which makes 306.
        SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void destroy() {
        if (window)
            DestroyWindow(window);
        window = nullptr;
    }

  private:
    static constexpr const wchar_t* kClass = L"ZarnHostedEditor";
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
        // The default handling would destroy the window while the plug-in still draws in it. It
        // stays until the rack's effEditClose has been dispatched.
        if (message == WM_CLOSE) {
            // The rack closes the editor, as it does its own windows.
            postNotice(bridge::kEditorClosed, 0, 0.0f);
            return 0;
        }
        return DefWindowProcW(hwnd, message, w, l);
    }
    static void registerClass() {
        static bool done = false;
        if (done)
            return;
        WNDCLASSW c = {};
        c.lpfnWndProc = procedure;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        c.lpszClassName = kClass;
        RegisterClassW(&c);
        done = true;
    }
};

// Scratch channels beyond the chain's two, for a plug-in that declares more.
struct Scratch {
    std::vector<std::vector<float>> buffers;
    std::vector<float*> in;
    std::vector<float*> out;
    // Makes one set of silent buffers for inputs and one for outputs, each as wide as the larger
    // count. One input and six outputs give six channels, so twelve buffers, provided the channel
    // limit allows six. There are never fewer than two, because audioLoop replaces entries 0 and
    // 1.
    void make(VstInt32 inputs, VstInt32 outputs) {
        const std::size_t channels = static_cast<std::size_t>(std::max<VstInt32>(
            2, std::min<VstInt32>(std::max(inputs, outputs), kMostPluginChannels)));
        // Enough channels already: the buffers and the pointers to them stay as they are.
        if (in.size() >= channels)
            return;
        buffers.assign(2 * channels, std::vector<float>(bridge::kMostFrames, 0.0f));
        in.assign(channels, nullptr);
        out.assign(channels, nullptr);
        for (std::size_t c = 0; c < channels; ++c) {
            in[c] = buffers[c].data();
            out[c] = buffers[channels + c].data();
        }
    }
};

// Members are built in the order they are declared: services and windows must stay above slot,
// whose constructor takes both.
struct Host {
    Services services = win32Services();
    HostedEditor editor;
    SlotWindows windows;
    HostedSlot slot{services, windows};
    AEffect* plugin = nullptr;
    Scratch scratch;
    std::atomic<bool> scratchReady{false};
    // The last effGetChunk's bytes, in the plug-in's memory, and a chunk handed over.
    const char* chunkOut = nullptr;
    // The bytes at chunkOut belong to the plug-in and are not copied as a whole; kChunkPiece
    // requests read on from there. chunkIn is our own, filled piece by piece before effSetChunk
    // gets it.
    std::uint64_t chunkOutBytes = 0;
    std::vector<char> chunkIn;
    // The event records live here, not on the audio thread's stack, so the pointers in eventBlock
    // still hold during the process call that follows effProcessEvents.
    VstMidiEvent events[bridge::kMostEvents] = {};
    VstEventBlock eventBlock = {};
    // The rack's time record of each block, published for the plug-in's other threads, which
    // so read one whole block's record as they would in the rack's process.
    RackTime time;

    Host() {
        windows.editors = &editor;
        slot.followRackTime(&time);
    }
};

Host* gHost = nullptr;

// Pointers mean nothing in the rack's process, so the entry points travel as one bit each. Without
// an effect the record is all zero.
void fillFields(bridge::Fields& f, const AEffect* e) {
    f = {};
    if (!e)
        return;
    f.magic = e->magic;
    f.numPrograms = e->numPrograms;
    f.numParams = e->numParams;
    f.numInputs = e->numInputs;
    f.numOutputs = e->numOutputs;
    f.flags = e->flags;
    f.initialDelay = e->initialDelay;
    f.uniqueID = e->uniqueID;
    f.version = e->version;
    f.entries = (e->dispatcher ? bridge::kHasDispatcher : 0) |
                (e->process ? bridge::kHasProcess : 0) |
                (e->processReplacing ? bridge::kHasReplacing : 0) |
                (e->setParameter ? bridge::kHasSetParameter : 0) |
                (e->getParameter ? bridge::kHasGetParameter : 0);
}

// The guard runs a plain function with one context pointer, so the arguments and the result of the
// open travel in this struct.
struct OpenStep {
    Host* host;
    const char* path;
    PluginGate::OpenFailure failure;
    AEffect* effect;
    static void run(void* context) {
        auto* s = static_cast<OpenStep*>(context);
        s->effect = s->host->slot.gate().open(s->path, hostCallback, s->failure);
    }
};

void openPlugin(Host& h, bridge::Control& c) {
    char path[kPathBytes] = {};
    // The path is taken by its length and cut to leave room for the terminating zero, so the
    // sender need not include one.
    const std::size_t length = std::min<std::size_t>(c.dataBytes, kPathBytes - 1);
    std::memcpy(path, c.data, length);
    path[kPathBytes - 1] = 0;
    OpenStep step{&h, path, {}, nullptr};
    {
        ThreadMark mark(h.slot.uiThread);
        // The gate gets its guard only from attach() below, so the guard is called directly here.
        // After a fault the plug-in pointer stays null and c.result is not written: faulted has to
        // be read first.
        if (!h.services.guard().run(OpenStep::run, &step)) {
            c.faulted = 1;
            return;
        }
    }
    using Kind = PluginGate::OpenFailure::Kind;
    if (!step.effect) {
        c.result = step.failure.kind == Kind::library      ? bridge::kNoLibrary
                   : step.failure.kind == Kind::entryPoint ? bridge::kNoEntryPoint
                                                           : bridge::kInvalidEffect;
        // The failure's detail goes back in the data area, over the path that came in: at most 511
        // characters and a zero.
        const std::size_t n = std::min<std::size_t>(step.failure.detail.size(), 511);
        std::memcpy(c.data, step.failure.detail.data(), n);
        c.data[n] = 0;
        return;
    }
    h.plugin = step.effect;
    // The slot has to know the effect, and the effect its slot through resvd1 (a field VST 2
    // leaves to the host), before further calls go through the gate.
    h.slot.ownEffect.store(step.effect);
    h.plugin->resvd1 = reinterpret_cast<VstIntPtr>(&h.slot);
    h.slot.gate().attach(step.effect, &h.services.guard());
    c.result = bridge::kOpened;
}

// Called after the open and again after effOpen and effMainsChanged, since a plug-in may settle
// its channel counts only then.
void makeScratch(Host& h) {
    if (!h.plugin || h.scratchReady.load())
        return;
    h.scratch.make(h.plugin->numInputs, h.plugin->numOutputs);
}

// Copies out of the plug-in's memory under the guard: a chunk pointer or length that does not hold
// up ends the copy, and the caller then leaves dataBytes at 0.
struct CopyStep {
    char* to;
    const char* from;
    std::size_t bytes;
    static void run(void* context) {
        auto* s = static_cast<CopyStep*>(context);
        std::memcpy(s->to, s->from, s->bytes);
    }
};

// Turns one dispatcher call of the rack into a local one. c.use says what the pointer argument
// stands for, as an address of the rack's process has no meaning here. The two chunk cases make
// their call themselves and return early; the others share the dispatch below.
void dispatchCall(Host& h, bridge::Control& c) {
    PluginGate& gate = h.slot.gate();
    const VstInt32 opcode = c.opcode;
    const VstInt32 index = c.index;
    const auto value = static_cast<VstIntPtr>(c.value);
    char text[kPluginTextBytes] = {};
    void* ptr = nullptr;
    switch (c.use) {
    case bridge::kTextIn:
    case bridge::kTextInOut:
        std::memcpy(text, c.data, std::min<std::size_t>(c.dataBytes, kPluginTextBytes - 1));
        ptr = text;
        break;
    case bridge::kTextOut:
        ptr = text;
        break;
    case bridge::kChunkOut: {
        void* chunk = nullptr;
        c.result = static_cast<std::int64_t>(gate.dispatch(effGetChunk, index, 0, &chunk));
        h.chunkOut = static_cast<const char*>(chunk);
        // A result of zero or less, or a null pointer, counts as no chunk, which also keeps a
        // negative length from turning into a huge one.
        h.chunkOutBytes = c.result > 0 && chunk ? static_cast<std::uint64_t>(c.result) : 0;
        c.chunkBytes = h.chunkOutBytes;
        // The first piece goes with this answer, and the rack fetches the rest by offset. If the
        // data area held 1000 bytes, a chunk of 2500 would send 1000 now, then 1000 from offset
        // 1000 and 500 from offset 2000.
        const std::size_t first =
            static_cast<std::size_t>(std::min<std::uint64_t>(h.chunkOutBytes, bridge::kDataBytes));
        CopyStep copy{c.data, h.chunkOut, first};
        c.dataBytes = 0;
        if (first && h.services.guard().run(CopyStep::run, &copy))
            c.dataBytes = static_cast<std::uint32_t>(first);
        return;
    }
    case bridge::kChunkIn:
        // One zero byte after the chunk: some loaders read it as a C string.
        h.chunkIn.push_back(0);
        // The added zero is not counted: a chunk of 100 bytes is held as 101 and announced as 100.
        c.result = static_cast<std::int64_t>(gate.dispatch(
            effSetChunk, index, static_cast<VstIntPtr>(h.chunkIn.size() - 1), h.chunkIn.data()));
        // Swapping with an empty vector gives the memory back; clear() would keep it.
        std::vector<char>().swap(h.chunkIn);
        return;
    case bridge::kWindow:
        // The number is the rack's window. The plug-in gets the new window of this process
        // instead, and the dispatch below passes 0 as its value.
        ptr = h.editor.make(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(c.value)));
        break;
    default:
        break;
    }
    // Rate and block size are stored before the dispatch, so whatever reads them from the slot
    // during the call finds the new ones.
    if (opcode == effSetSampleRate)
        h.slot.slotSampleRate.store(static_cast<VstInt32>(c.opt));
    if (opcode == effSetBlockSize)
        h.slot.slotBlockSize.store(static_cast<VstInt32>(value));
    c.result = static_cast<std::int64_t>(
        gate.dispatch(opcode, index, c.use == bridge::kWindow ? 0 : value, ptr, c.opt));
    // Shown only after the plug-in has put its controls in, and destroyed only after it has taken
    // them down, so its child windows have a parent throughout.
    if (opcode == effEditOpen)
        h.editor.show();
    if (opcode == effEditClose)
        h.editor.destroy();
    if (opcode == effOpen || opcode == effMainsChanged)
        makeScratch(h);
    if (c.use == bridge::kTextOut || c.use == bridge::kTextInOut) {
        // Ends the text inside the buffer even when the plug-in wrote no zero; the whole buffer is
        // then sent, whatever the text's length.
        text[kPluginTextBytes - 1] = 0;
        std::memcpy(c.data, text, kPluginTextBytes);
        c.dataBytes = kPluginTextBytes;
    }
}

// Main thread; false once the rack asked the program to end.
bool serveControl(Host& h, bridge::Control& c) {
    ThreadMark mark(h.slot.uiThread);
    PluginGate& gate = h.slot.gate();
    // Cleared for each request. openPlugin may set it, and the check after the switch can only add
    // to that, so a fault during the open is not lost.
    c.faulted = 0;
    bool goOn = true;
    switch (c.request) {
    case bridge::kOpen:
        openPlugin(h, c);
        makeScratch(h);
        break;
    case bridge::kDispatch:
        dispatchCall(h, c);
        break;
    case bridge::kSetParameter:
        gate.setParameter(c.index, c.opt);
        break;
    case bridge::kGetParameter:
        c.floatResult = gate.getParameter(c.index);
        break;
    case bridge::kEditorRect: {
        ERect rect = {};
        c.named = gate.editorRect(rect) ? 1 : 0;
        c.rect[0] = rect.top;
        c.rect[1] = rect.left;
        c.rect[2] = rect.bottom;
        c.rect[3] = rect.right;
        // The rack may ask for the rectangle before there is a window. A rectangle of top 0, left
        // 0, bottom 300, right 400 makes a client area 400 wide and 300 high.
        if (c.named && h.editor.window)
            h.editor.size(rect.right - rect.left, rect.bottom - rect.top);
        break;
    }
    case bridge::kChunkPiece: {
        // As an unsigned number a negative offset becomes larger than any chunk, so it gets the
        // same answer as an offset past the end: 0 bytes.
        const auto at = static_cast<std::uint64_t>(c.value);
        c.dataBytes = 0;
        if (at < h.chunkOutBytes) {
            const auto piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(h.chunkOutBytes - at, bridge::kDataBytes));
            CopyStep copy{c.data, h.chunkOut + at, piece};
            if (h.services.guard().run(CopyStep::run, &copy))
                c.dataBytes = static_cast<std::uint32_t>(piece);
        }
        break;
    }
    case bridge::kChunkBegin:
        // Drops what an unfinished transfer left behind. The reservation covers the announced size
        // and the final zero, so the appends need not move the data; it stops at 1 GiB, beyond
        // which the vector grows as pieces arrive.
        std::vector<char>().swap(h.chunkIn);
        h.chunkIn.reserve(static_cast<std::size_t>(std::min<std::int64_t>(c.value, 1LL << 30)) + 1);
        break;
    case bridge::kChunkAppend:
        h.chunkIn.insert(h.chunkIn.end(), c.data,
                         c.data + std::min<std::uint32_t>(c.dataBytes, bridge::kDataBytes));
        break;
    case bridge::kClose:
        // Sends the plug-in no effClose; that has to come as a dispatch of its own beforehand.
        // WinMain answers this request and then ends the process.
        goOn = false;
        break;
    default:
        break;
    }
    if (gate.crashed())
        c.faulted = 1;
    // Sent back with every answer, because almost any call may change the parameter count, the
    // delay or the flags.
    fillFields(c.fields, h.plugin);
    return goOn;
}

DWORD WINAPI audioLoop(void*) {
    Host& h = *gHost;
    bridge::Audio& a = gShared->audio;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // The plug-in's audio thread for good: the host callback answers it as the rack's.
    h.slot.audioThread.store(currentThreadId());
    // Request numbers are compared for being different, not greater, so a wrap does no harm. The
    // first request must carry a number other than 0.
    std::uint32_t last = 0;
    HANDLE waits[2] = {gLink.events[bridge::kAudioRequest], gLink.parent};
    for (;;) {
        const DWORD got = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // Anything but the request event, be it the end of the rack's process or a failed wait,
        // ends the program.
        if (got != WAIT_OBJECT_0)
            ExitProcess(0);
        // The acquire belongs with the store that publishes the number: what was written to the
        // record before it can be read after this line.
        const std::uint32_t number = a.requestNumber.load(std::memory_order_acquire);
        if (number == last)
            continue;
        last = number;
        PluginGate& gate = h.slot.gate();
        // Every count from the record is clamped to the size of its array before it is used as a
        // bound.
        const VstInt32 frames = std::clamp<VstInt32>(a.frames, 0, bridge::kMostFrames);
        // A request of no frames is the rack's warm-up of this path: answered at once.
        if (frames > 0 && h.plugin && !gate.crashed() && h.scratch.in.size() >= 2) {
            // Parameter changes go first, then events, then the time, then the audio, so the block
            // is computed with its own values.
            const std::int32_t changes =
                std::clamp<std::int32_t>(a.changeCount, 0, bridge::kMostChanges);
            for (std::int32_t i = 0; i < changes; ++i)
                if (a.changes[i].index >= 0 && a.changes[i].index < h.plugin->numParams)
                    gate.setParameter(a.changes[i].index, a.changes[i].value);
            const std::int32_t count =
                std::clamp<std::int32_t>(a.eventCount, 0, bridge::kMostEvents);
            if (count > 0) {
                for (std::int32_t i = 0; i < count; ++i) {
                    const bridge::MidiEvent& m = a.events[i];
                    VstMidiEvent& e = h.events[i];
                    e = {};
                    e.type = kVstMidiType;
                    // VST 2 counts the bytes after the type and size fields: 32 - 8 = 24.
                    e.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent) - 2 * sizeof(VstInt32));
                    // An event past the end moves to the last frame: in a block of 64 frames,
                    // offset 70 becomes 63.
                    e.deltaFrames =
                        std::clamp<VstInt32>(m.deltaFrames, 0, frames > 0 ? frames - 1 : 0);
                    e.flags = m.flags;
                    e.noteLength = m.noteLength;
                    e.noteOffset = m.noteOffset;
                    std::memcpy(e.midiData, m.midiData, 4);
                    e.detune = m.detune;
                    e.noteOffVelocity = m.noteOffVelocity;
                    h.eventBlock.events[i] = reinterpret_cast<VstEvent*>(&e);
                }
                h.eventBlock.numEvents = count;
                gate.dispatch(effProcessEvents, 0, 0, &h.eventBlock);
            }
            const bridge::Time& t = a.time;
            VstTimeInfo& info = h.slot.timeInfo;
            info.samplePos = t.samplePos;
            info.sampleRate = t.sampleRate;
            info.nanoSeconds = t.nanoSeconds;
            info.ppqPos = t.ppqPos;
            info.tempo = t.tempo;
            info.barStartPos = t.barStartPos;
            info.cycleStartPos = t.cycleStartPos;
            info.cycleEndPos = t.cycleEndPos;
            info.timeSigNumerator = t.timeSigNumerator;
            info.timeSigDenominator = t.timeSigDenominator;
            info.smpteOffset = t.smpteOffset;
            info.smpteFrameRate = t.smpteFrameRate;
            info.samplesToNextClock = t.samplesToNextClock;
            info.flags = t.flags;
            h.time.block = info;
            h.time.published.publish(info);
            float** in = h.scratch.in.data();
            float** out = h.scratch.out.data();
            // The first two channels point straight into the shared block, so the plug-in reads
            // and writes the rack's audio without a copy. Further channels keep their scratch
            // buffers, and what is written there goes nowhere. The scratch pointers are put back
            // after the call.
            float* const inner[2] = {in[0], in[1]};
            float* const outer[2] = {out[0], out[1]};
            in[0] = a.input[0];
            in[1] = a.input[1];
            out[0] = a.output[0];
            out[1] = a.output[1];
            if (a.call == bridge::kAccumulating) {
                // An accumulating process adds to what the output holds, so it starts from silence
                // and the block carries the plug-in's sound alone.
                std::memset(a.output[0], 0, sizeof(float) * static_cast<std::size_t>(frames));
                std::memset(a.output[1], 0, sizeof(float) * static_cast<std::size_t>(frames));
                gate.process(in, out, frames);
            } else {
                gate.processReplacing(in, out, frames);
            }
            in[0] = inner[0];
            in[1] = inner[1];
            out[0] = outer[0];
            out[1] = outer[1];
        }
        // Answered even when nothing was processed, with the output left untouched, so the rack
        // does not wait in vain. The flag is written before the number, and the number before the
        // event that wakes the reader.
        a.faulted = gate.crashed() ? 1 : 0;
        a.answerNumber.store(number, std::memory_order_release);
        SetEvent(gLink.events[bridge::kAudioAnswer]);
    }
}

LONG WINAPI endOnFault(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), 9);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // joinParent fills gLink, so it has to come first; the block must be large enough before its
    // magic and version are read.
    if (!joinParent(GetCommandLineW(), gLink) || gLink.bytes < sizeof(bridge::Shared) ||
        gLink.eventCount < bridge::kEvents)
        return 2;
    gShared = static_cast<bridge::Shared*>(gLink.shared);
    if (gShared->magic != bridge::kMagic || gShared->version != bridge::kVersion)
        return 3;
    // No box of the system's for a fault: the rack sees the program end instead, at once (a
    // fault on a thread of the plug-in's own, outside every guarded call).
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnFault);
    static Host host;
    // Set before the thread starts, as audioLoop reads it in its first line.
    gHost = &host;
    HANDLE audio = CreateThread(nullptr, 0, audioLoop, nullptr, 0, nullptr);
    if (!audio)
        return 4;
    bridge::Control& c = gShared->control;
    std::uint32_t last = 0;
    HANDLE waits[2] = {gLink.events[bridge::kControlRequest], gLink.parent};
    for (;;) {
        // Wakes for a request, the rack's end or a window message, and at the latest after 20 ms,
        // so that a display change flagged by another thread is passed on without any of these.
        const DWORD got = MsgWaitForMultipleObjects(2, waits, FALSE, 20, QS_ALLINPUT);
        if (got == WAIT_OBJECT_0 + 1)
            ExitProcess(0);
        MSG message;
        // The queue is emptied on every pass, whatever ended the wait; the editor window gets its
        // messages only through this loop.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Reads and clears the flag in one step: several changes between two passes make one
        // notice, and one that arrives later is kept for the next pass.
        if (host.slot.displayChanged.exchange(false))
            postNotice(bridge::kUpdateDisplay, 0, 0.0f);
        // The number, not the wait's result, decides whether there is work, so a request is found
        // even when a message ended the wait.
        const std::uint32_t number = c.requestNumber.load(std::memory_order_acquire);
        if (number == last)
            continue;
        last = number;
        const bool goOn = serveControl(host, c);
        c.answerNumber.store(number, std::memory_order_release);
        SetEvent(gLink.events[bridge::kControlAnswer]);
        // Only after the answer is out, so the rack is not left waiting for it; this ends the
        // audio thread as well.
        if (!goOn)
            ExitProcess(0);
    }
}
