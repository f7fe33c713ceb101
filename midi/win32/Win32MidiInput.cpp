// The system's MIDI input ports through the multimedia MIDI input functions (midiIn*).
// User-interface thread; the callback runs on the system's MIDI callback thread.
#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cstring>

#include "midi/win32/Win32MidiInput.h"
#include "platform/MidiInput.h"

static_assert(sizeof(MIDIINCAPSA) == 44, "the capabilities record of the ANSI MIDI input");

namespace {

// Every port is opened with the same callback (the rack's onMidiInput); the system calls a
// standard-call procedure, which forwards to it.
std::atomic<MidiInputCallback> portCallback{nullptr};

// System MIDI callback thread; never allocates, locks or blocks.
void CALLBACK midiInProc(HMIDIIN port, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                         DWORD_PTR param2) {
    if (MidiInputCallback callback = portCallback.load())
        callback(port, message, instance, param1, param2);
}

class Win32MidiInput final : public MidiInput {
  public:
    unsigned deviceCount() override { return midiInGetNumDevs(); }

    bool productName(unsigned device, char (&name)[32]) override {
        MIDIINCAPSA caps;
        std::memset(&caps, 0, sizeof caps);
        std::memset(name, 0, sizeof name);
        if (midiInGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        // A driver may fill all 32 characters; the name keeps at most 31 and its terminator.
        static_assert(sizeof caps.szPname == sizeof name, "product name size");
        std::memcpy(name, caps.szPname, sizeof name - 1);
        return true;
    }

    MidiInHandle open(unsigned device, MidiInputCallback callback,
                      std::uintptr_t instance) override {
        portCallback.store(callback);
        HMIDIIN port = nullptr;
        const MMRESULT result =
            midiInOpen(&port, device, reinterpret_cast<DWORD_PTR>(&midiInProc),
                       static_cast<DWORD_PTR>(instance), CALLBACK_FUNCTION | MIDI_IO_STATUS);
        return result == MMSYSERR_NOERROR ? port : nullptr;
    }

    bool start(MidiInHandle port) override {
        return midiInStart(static_cast<HMIDIIN>(port)) == MMSYSERR_NOERROR;
    }

    void stop(MidiInHandle port) override { midiInStop(static_cast<HMIDIIN>(port)); }

    void close(MidiInHandle port) override { midiInClose(static_cast<HMIDIIN>(port)); }
};

} // namespace

MidiInput& win32MidiInput() {
    static Win32MidiInput instance;
    return instance;
}
