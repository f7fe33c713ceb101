// The virtual MIDI device's settings: how many input ports it has, their names, which of them
// refuse to open or to start, and the pipe that feeds each. Read from the registry each time
// the system asks, so a test may change them between opens. Caller's thread.
#pragma once

#include <string>

namespace zvm {

constexpr unsigned kMaxPorts = 8;

enum class PortFailure { None, Open, Start };

struct PortSettings {
    std::wstring name; // at most 31 characters, as the capabilities record holds them
    PortFailure failure = PortFailure::None;
    std::wstring pipePath; // \\.\pipe\<PipeName>-<port number>
};

// HKEY_LOCAL_MACHINE\Software\Zarn\VirtualMidi, or the key ZARN_VIRTUAL_MIDI_KEY names.
std::wstring configKeyPath();
// PortCount, 0 to kMaxPorts (default 1).
unsigned readPortCount();
// The settings of port `device` (0-based; the registry numbers ports from 1).
PortSettings readPortSettings(unsigned device);

} // namespace zvm
