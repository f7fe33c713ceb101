// The virtual MIDI device's input port: the pipe, the port thread and the callbacks.
#include "drivers/midi/InputPort.h"

#include <vector>

// The multimedia driver's callback helper of winmm (declared by the driver kit, not by the
// headers here).
extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                                      DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

namespace zvm {
namespace {

constexpr DWORD kPipeBufferBytes = 65536;

HANDLE createPipe(const std::wstring& path) {
    return CreateNamedPipeW(
        path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, kPipeBufferBytes, 0, nullptr);
}

void writeLastError(unsigned device, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, configKeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const std::string name = "Port" + std::to_string(device + 1) + "LastError";
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

} // namespace

MMRESULT InputPort::open(unsigned device, const MIDIOPENDESC& client, DWORD openFlags,
                         std::unique_ptr<InputPort>& port) {
    const PortSettings settings = readPortSettings(device);
    if (settings.failure == PortFailure::Open)
        return MMSYSERR_ALLOCATED;
    HANDLE pipe = createPipe(settings.pipePath);
    if (pipe == INVALID_HANDLE_VALUE) {
        // The pipe exists: another program has this port open.
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY ? MMSYSERR_ALLOCATED
                                                                        : MMSYSERR_ERROR;
    }
    port.reset(new InputPort(device, client, openFlags, pipe));
    port->notifyClient(MIM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

InputPort::InputPort(unsigned device, const MIDIOPENDESC& client, DWORD openFlags, HANDLE pipe)
    : device_(device), client_(client), openFlags_(openFlags), pipe_(pipe),
      quit_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] { run(); });
}

InputPort::~InputPort() {
    stop();
    SetEvent(quit_);
    thread_.join();
    CloseHandle(pipe_);
    CloseHandle(io_);
    CloseHandle(quit_);
    notifyClient(MIM_CLOSE, 0, 0);
}

MMRESULT InputPort::start() {
    if (readPortSettings(device_).failure == PortFailure::Start)
        return MMSYSERR_ERROR;
    startTick_.store(GetTickCount());
    started_.store(true);
    return MMSYSERR_NOERROR;
}

void InputPort::stop() {
    started_.store(false);
    // A message already on its way to the client arrives before stop returns, none after.
    while (delivering_.load() != 0)
        Sleep(0);
}

void InputPort::notifyClient(UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    DriverCallback(client_.dwCallback, HIWORD(openFlags_), reinterpret_cast<HDRVR>(client_.hMidi),
                   message, client_.dwInstance, param1, param2);
}

// Port thread. A message that arrives while the port is stopped is dropped, as a MIDI
// interface drops its input then. `arrived` (a tick count) is when the message reached the
// port, which is its time stamp however late this thread gets to hand it on.
void InputPort::deliver(std::uint32_t message, bool moreFollows, DWORD arrived) {
    delivering_.fetch_add(1);
    if (started_.load()) {
        // With MIDI_IO_STATUS the client learns that more input is waiting, as a driver tells
        // a client that falls behind.
        const UINT kind = moreFollows && (openFlags_ & MIDI_IO_STATUS) ? MIM_MOREDATA : MIM_DATA;
        const DWORD start = startTick_.load();
        const DWORD stamp = static_cast<LONG>(arrived - start) >= 0 ? arrived - start : 0;
        notifyClient(kind, message, stamp);
    }
    delivering_.fetch_sub(1);
}

// Port thread.
bool InputPort::wait(DWORD ms) {
    return WaitForSingleObject(quit_, ms) == WAIT_TIMEOUT;
}

// Port thread: a refused line is told to the debugger output and kept as the port's last error
// in the registry, so a writer can see why nothing was played.
void InputPort::reportRefused(const std::string& line, const std::string& why) {
    const std::string text = "line " + std::to_string(linesRead_) + " (" + line + "): " + why;
    OutputDebugStringA(("Zarn Virtual MIDI: " + text + "\n").c_str());
    writeLastError(device_, text);
}

// Port thread: plays the complete lines of `pending` and keeps the unfinished rest; `final`
// plays that rest too (the writer has gone).
bool InputPort::play(std::string& pending, bool final) {
    std::vector<std::pair<std::string, MessageLine>> lines;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = pending.find('\n', begin);
        if (end == std::string::npos) {
            if (!final || begin >= pending.size())
                break;
            end = pending.size();
        }
        std::string text = pending.substr(begin, end - begin);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        MessageLine parsed = parseMessageLine(text.data(), text.data() + text.size());
        lines.emplace_back(std::move(text), std::move(parsed));
        begin = end + 1;
    }
    pending.erase(0, begin < pending.size() ? begin : pending.size());

    for (std::size_t i = 0; i < lines.size(); ++i) {
        ++linesRead_;
        const MessageLine& line = lines[i].second;
        if (!line.error.empty()) {
            reportRefused(lines[i].first, line.error);
            continue;
        }
        // A line with a wait reaches the port at its due time, as a message from a device
        // reaches it when the device sends it, even when this thread is woken late on a busy
        // machine; one without a wait reaches it now.
        DWORD arrived = GetTickCount();
        if (line.waitMs > 0) {
            due_ += line.waitMs;
            const LONG left = static_cast<LONG>(due_ - arrived);
            if (left > 0 && !wait(static_cast<DWORD>(left)))
                return false;
            arrived = due_;
        }
        if (!line.hasMessage)
            continue;
        const bool moreFollows = i + 1 < lines.size() && lines[i + 1].second.hasMessage &&
                                 lines[i + 1].second.waitMs == 0;
        deliver(line.message, moreFollows, arrived);
    }
    return true;
}

// Port thread: reads one writer's lines until it closes its end (true) or the port closes
// (false).
bool InputPort::readWriter() {
    std::string pending;
    due_ = GetTickCount();
    char buffer[4096];
    for (;;) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = io_;
        ResetEvent(io_);
        DWORD got = 0;
        BOOL ok = ReadFile(pipe_, buffer, sizeof buffer, &got, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            HANDLE events[2] = {quit_, io_};
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
                CancelIo(pipe_);
                GetOverlappedResult(pipe_, &overlapped, &got, TRUE);
                return false;
            }
            ok = GetOverlappedResult(pipe_, &overlapped, &got, FALSE);
        }
        if (!ok && GetLastError() != ERROR_MORE_DATA)
            return play(pending, true);
        pending.append(buffer, got);
        if (!play(pending, false))
            return false;
    }
}

void InputPort::run() {
    for (;;) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = io_;
        ResetEvent(io_);
        if (!ConnectNamedPipe(pipe_, &overlapped)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                HANDLE events[2] = {quit_, io_};
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    CancelIo(pipe_);
                    DWORD ignored = 0;
                    GetOverlappedResult(pipe_, &overlapped, &ignored, TRUE);
                    return;
                }
            } else if (error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA) {
                // (ERROR_NO_DATA: a writer came and went before the thread got here; what it
                // wrote is still to be read.)
                if (!wait(100))
                    return;
                continue;
            }
        }
        linesRead_ = 0;
        const bool open = readWriter();
        DisconnectNamedPipe(pipe_);
        if (!open)
            return;
    }
}

} // namespace zvm
