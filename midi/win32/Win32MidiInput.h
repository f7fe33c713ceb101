// The system's MIDI input ports through the multimedia MIDI input functions (midiIn*): the
// Win32 implementation of MidiInput, installed by the program.
#pragma once

class MidiInput;

MidiInput& win32MidiInput();
