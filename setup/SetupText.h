// The rack setup file as text: one value a line under a version line, a section for the rack
// and one per occupied slot, closed by an end line. Writing and a bounded parser, both pure
// (bytes in, record or refusal out); any thread.
//
//   ZarnRackSetup 1
//   [rack]
//   driver=Zarn Virtual ASIO
//   input.0=0 ... output.3=0, muted.0=0 ... muted.3=1
//   midiPorts=1
//   midiPort=USB Keyboard
//   [slot 4]
//   path=C:\Plugins\ZarnSynth.dll
//   name=ZarnSynth
//   bypassed=0
//   midiPort=0          (position among the rack's midiPort lines, -1 for none)
//   midiChannel=1       (1-16; 0 with no port)
//   program=3
//   bank=Q2NuSw...      (the slot's bank file, base64)
//   [live]              (version 2: live control)
//   zone.0=0,127,0      (per slot: lowest note, highest note, transpose; zone.0 ... zone.15)
//   sceneControl=0,16   (port position and channel 1-16 of scene recall; -1,0 for none)
//   bindings=1
//   binding=0,1,74,4,2,0,1000000,0  (port, channel 1-16, controller, slot, parameter or -1 for
//                        bypass, minimum and maximum in millionths, inverted)
//   [tempo]             (version 3: tempo)
//   tempo=1,128000,4,4  (on, BPM in thousandths, time signature numerator and denominator)
//   clock=0             (port position whose MIDI clock the rack follows, -1 for none)
//   tap=1,0,10,36       (learned tap: kind 0 none, 1 note, 2 controller; port, channel 1-16,
//                        note or controller; 0,0,0,0 for none)
//   [scene 1]           (any number of scenes, 1-128, ascending)
//   name=Verse
//   muted=0,0,1,0
//   slot.0=3,0,0,1,0,127,0  (program, bypassed, port, channel, lowest, highest, transpose;
//                        slot.0 ... slot.15)
//   tempo=0,120000,4,4  (version 3: the scene's tempo as above; on 0: it keeps the rack's)
//   [end]
//
// Values are the text after the first "="; bytes below 0x20, 0x7F and "%" are written as %XX.
// A later version adds sections or keys and raises the version number. A setup is written in
// the lowest version that holds it: without tempo as version 2, and without live control as
// version 1, which every build reads.
#pragma once

#include <cstddef>
#include <string>

#include "setup/RackSetup.h"

constexpr int kSetupVersion = 3;
constexpr const char* kSetupFirstWord = "ZarnRackSetup";

constexpr const char* kSetupErrorTitle = "Setup Error";
constexpr const char* kNotASetup = "The file you tried to load is not a Zarn rack setup.";
constexpr const char* kNewerSetup =
    "The rack setup was saved by a newer version of Zarn and cannot be loaded.";

// The text of a setup, lines ended by CR LF.
std::string writeSetupText(const RackSetup& setup);

// Reads a whole setup file. On success fills `setup` and returns an empty text; otherwise
// returns the message that refuses the file (naming the first bad line of a damaged one) and
// leaves `setup` as it was. Every count and length is checked against what is left of the
// input before anything is allocated for it.
std::string parseSetupText(const unsigned char* data, std::size_t size, RackSetup& setup);
