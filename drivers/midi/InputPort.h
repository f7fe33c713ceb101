// One open input port of the virtual MIDI device: a named pipe that a test or a user writes
// message lines into, and the port's own thread, which reads them and hands each message to
// the client's callback the way a MIDI interface's driver does.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <mmddk.h> // after mmsystem.h, whose types it uses

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "drivers/midi/MessageLine.h"
#include "drivers/midi/PortSettings.h"

namespace zvm {

class InputPort {
  public:
    // MIDM_OPEN, on the opening thread: creates the pipe (another process holding it means
    // the port is in use) and starts the port thread. Returns an MMSYSERR code.
    static MMRESULT open(unsigned device, const MIDIOPENDESC& client, DWORD openFlags,
                         std::unique_ptr<InputPort>& port);
    // MIDM_CLOSE, on the closing thread: ends the port thread, closes the pipe and sends
    // MIM_CLOSE. Blocks until the thread has ended.
    ~InputPort();
    InputPort(const InputPort&) = delete;
    InputPort& operator=(const InputPort&) = delete;

    // MIDM_START and MIDM_STOP, on the client's thread (never from inside its callback):
    // messages reach the client only while the port is started, and none once stop has
    // returned; time stamps count from the start.
    MMRESULT start();
    void stop();

  private:
    InputPort(unsigned device, const MIDIOPENDESC& client, DWORD openFlags, HANDLE pipe);

    // Port thread: waits for a writer, reads its lines, plays them; until the port closes.
    void run();
    // Port thread: false when the port closes while it waits.
    bool readWriter();
    bool play(std::string& pending, bool final);
    bool wait(DWORD ms);
    void deliver(std::uint32_t message, bool moreFollows, DWORD arrived);
    void reportRefused(const std::string& line, const std::string& why);
    void notifyClient(UINT message, DWORD_PTR param1, DWORD_PTR param2);

    const unsigned device_;
    const MIDIOPENDESC client_;
    const DWORD openFlags_;
    HANDLE pipe_;
    HANDLE quit_; // set by the destructor; the port thread ends at once
    HANDLE io_;   // the port thread's overlapped pipe operations
    // Written by start and stop (client's thread), read by the port thread for every message.
    std::atomic<bool> started_{false};
    std::atomic<DWORD> startTick_{0};
    // Messages between the started check and the client's return (port thread); stop waits
    // for none.
    std::atomic<int> delivering_{0};
    unsigned linesRead_ = 0; // port thread only
    // When the line being played is due (GetTickCount), port thread only: each wait counts from
    // the line before's due time, not from when it was played, so a long run keeps time.
    DWORD due_ = 0;
    std::thread thread_;
};

} // namespace zvm
