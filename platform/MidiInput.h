// MIDI input ports of the system: device count, product name, open with a callback, start,
// stop, close. User-interface thread; the callback runs on the system's MIDI thread.
#pragma once

#include <cstdint>

using MidiInHandle = void*;

// Callback messages as the multimedia MIDI input delivers them.
enum MidiInputMessages : unsigned {
    kMimOpen = 0x3C1,
    kMimClose = 0x3C2,
    kMimData = 0x3C3,
    kMimLongData = 0x3C4,
    kMimError = 0x3C5,
    kMimLongError = 0x3C6,
    kMimMoreData = 0x3CC,
};

using MidiInputCallback = void (*)(MidiInHandle port, unsigned message, std::uintptr_t instance,
                                   std::uintptr_t param1, std::uintptr_t param2);

class MidiInput {
  public:
    virtual ~MidiInput() = default;
    virtual unsigned deviceCount() = 0;
    // Fills a 32-byte product name buffer from a zeroed capabilities record; false on error.
    virtual bool productName(unsigned device, char (&name)[32]) = 0;
    // Opens with CALLBACK_FUNCTION | MIDI_IO_STATUS; null handle when opening fails.
    virtual MidiInHandle open(unsigned device, MidiInputCallback callback,
                              std::uintptr_t instance) = 0;
    virtual bool start(MidiInHandle port) = 0;
    virtual void stop(MidiInHandle port) = 0;
    virtual void close(MidiInHandle port) = 0;
};
