// The VST 2 binary interface as the rack speaks it: records, opcodes and flags.
// Declared here from the published binary layout; the 32- and 64-bit Windows layouts are pinned
// below.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the plug-in and the host must agree on who clears the stack after a call, so
// each function type below names the convention. Without it, a build option that changes the
// default would corrupt the stack on a call through these pointers.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead because the function types below take an AEffect pointer, while the record itself
// holds members of those types.
struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode,
                                                    VstInt32 index, VstIntPtr value, void* ptr,
                                                    float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode,
                                                      VstInt32 index, VstIntPtr value, void* ptr,
                                                      float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs,
                                                    double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float value);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);
using VstPluginEntry = AEffect*(VSTCALLBACK*)(audioMasterCallback host);

// Packs four characters with the first in the highest byte: 'V' 0x56, 's' 0x73, 't' 0x74 and 'P'
// 0x50 give 0x56737450.
constexpr VstInt32 fourCharacters(char a, char b, char c, char d) {
    // Goes through unsigned char first: where char is signed, a character above 0x7F would widen
    // with its upper bits set and spoil the bytes ORed beside it. Shifting unsigned values also
    // keeps a high first character from overflowing a signed integer.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr VstInt32 kEffectMagic = fourCharacters('V', 's', 't', 'P');  // 0x56737450
// The value a plug-in returns to effIdentify.
constexpr VstInt32 kNvEfIdentity = fourCharacters('N', 'v', 'E', 'f'); // 0x4E764566

// The plug-in creates this record and returns its address from its entry function, so both sides
// read it by offset. Reordering, resizing or inserting a member breaks every plug-in binary; the
// assertions at the end of the file stop such a build.
struct AEffect {
    VstInt32 magic;
    // One function serves all AEffectOpcodes; what index, value, ptr and opt mean depends on the
    // opcode.
    AEffectDispatcherProc dispatcher;
    // Adds its result to what the output buffers already hold, so they must be cleared first if
    // only the plug-in's own signal is wanted.
    AEffectProcessProc process;
    // Parameter values run from 0.0 to 1.0; the plug-in maps them to its own units.
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    // Pointer-sized, so these two members grow with the build and move everything after them.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the output buffers instead of adding to them; offered by plug-ins that set
    // effFlagsCanReplacing.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record up to its fixed size: 88 + 56 = 144 bytes in the 32-bit layout, 136 + 56 =
    // 192 in the 64-bit one.
    char future[56];
};

// Bits of AEffect::flags, tested one by one. A synth with replacing output and chunks has 16 + 32
// + 256 = 304.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    // The plug-in saves its state as one opaque block through effGetChunk and effSetChunk, not as
    // a list of parameter values.
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Requests from the host to the plug-in. The numbers are part of the binary interface and have
// gaps, so a new entry needs its explicit value.
enum AEffectOpcodes : VstInt32 {
    effOpen = 0,
    // The last call to a plug-in: it frees its AEffect here, so the pointer must not be used
    // afterwards.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    // The text is written to ptr and the call carries no buffer length, so the caller has to
    // provide ample room.
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate travels in opt as a float, whereas effSetBlockSize takes its frame count in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // value 1 switches processing on and 0 switches it off.
    effMainsChanged = 12,
    // ptr is the address of an ERect pointer, which the plug-in points at a rectangle of its own.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // index 0 asks for the whole bank and 1 for the current program. The plug-in stores the
    // address of its own memory through ptr and returns the size in bytes, so the host copies the
    // data and does not free it.
    effGetChunk = 23,
    effSetChunk = 24,
    // Sent before the process call of the block the events belong to; the records must stay in
    // place until that call has returned.
    effProcessEvents = 25,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetVstVersion = 58,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Requests from the plug-in to the host callback. They are numbered apart from AEffectOpcodes: 6
// is effGetParamLabel one way and audioMasterWantMidi the other.
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    // Commonly asked while the plug-in's entry function is still running, when the effect argument
    // may still be null.
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    // value holds the VstTimeInfoFlags wanted; the answer is the address of a VstTimeInfo,
    // returned as a VstIntPtr.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstProcessLevels : VstInt32 {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

enum VstEventTypes : VstInt32 { kVstMidiType = 1, kVstSysExType = 6 };

// The common head of all event kinds: type is read first and decides which record the pointer is
// cast to.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    // Frames from the start of the current block, not an absolute time.
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

// Begins with the same four members as VstEvent and has the same 32 bytes, so its address can
// stand in an event list.
struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A list of variable length: numEvents gives the real count and the 2 is only nominal.
// VstEventBlock repeats these members in the same order with a longer array, so that it can be
// passed in its place.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

// The Valid bits tell the plug-in which members of VstTimeInfo are filled in; samplePos and
// sampleRate have no bit of their own.
enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

// Eight doubles and six 32-bit integers make 64 + 24 = 88 bytes without padding, hence the same
// size in both layouts.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Position in quarter notes: at 120 beats a minute and 44100 Hz, sample 88200 is 2 seconds in,
    // so 4.0.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// Top comes before left, unlike the Windows RECT, and the members are 16 bits wide. Width is right
// - left and height is bottom - top.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

// Layout of the 32-bit Windows interface that foreign plug-in binaries are built against.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(AEffect) == 144, "AEffect must be 144 bytes");
static_assert(offsetof(AEffect, magic) == 0, "AEffect layout");
// Pointers take 4 bytes here, so the members follow each other without gaps.
static_assert(offsetof(AEffect, dispatcher) == 4, "AEffect layout");
static_assert(offsetof(AEffect, process) == 8, "AEffect layout");
static_assert(offsetof(AEffect, setParameter) == 12, "AEffect layout");
static_assert(offsetof(AEffect, getParameter) == 16, "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == 20, "AEffect layout");
static_assert(offsetof(AEffect, numParams) == 24, "AEffect layout");
static_assert(offsetof(AEffect, numInputs) == 28, "AEffect layout");
static_assert(offsetof(AEffect, numOutputs) == 32, "AEffect layout");
static_assert(offsetof(AEffect, flags) == 36, "AEffect layout");
static_assert(offsetof(AEffect, resvd1) == 40, "AEffect layout");
static_assert(offsetof(AEffect, resvd2) == 44, "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == 48, "AEffect layout");
static_assert(offsetof(AEffect, realQualities) == 52, "AEffect layout");
static_assert(offsetof(AEffect, offQualities) == 56, "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == 60, "AEffect layout");
static_assert(offsetof(AEffect, object) == 64, "AEffect layout");
static_assert(offsetof(AEffect, user) == 68, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 72, "AEffect layout");
static_assert(offsetof(AEffect, version) == 76, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 80, "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == 84, "AEffect layout");
static_assert(offsetof(AEffect, future) == 88, "AEffect layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent must be 32 bytes");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, detune) == 28, "VstMidiEvent layout");
static_assert(sizeof(VstEvent) == 32, "VstEvent must be 32 bytes");
static_assert(offsetof(VstEvents, events) == 8, "VstEvents layout");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo must be 88 bytes");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo layout");
static_assert(sizeof(ERect) == 8, "ERect must be 8 bytes");
#elif defined(_WIN64)
// The 64-bit layout: pointers and intptr take 8 bytes and are 8-aligned, so four bytes of
// padding follow flags; everything else keeps its size.
static_assert(sizeof(AEffect) == 192, "AEffect must be 192 bytes");
// The 4-byte magic is followed by 4 bytes of padding, since the pointer after it must be
// 8-aligned.
static_assert(offsetof(AEffect, dispatcher) == 8, "AEffect layout");
static_assert(offsetof(AEffect, process) == 16, "AEffect layout");
static_assert(offsetof(AEffect, setParameter) == 24, "AEffect layout");
static_assert(offsetof(AEffect, getParameter) == 32, "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == 40, "AEffect layout");
static_assert(offsetof(AEffect, flags) == 56, "AEffect layout");
static_assert(offsetof(AEffect, resvd1) == 64, "AEffect layout");
static_assert(offsetof(AEffect, resvd2) == 72, "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == 80, "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == 92, "AEffect layout");
// The four 4-byte members from offset 80 end at 96, already a multiple of 8, so no padding is
// needed before this pointer.
static_assert(offsetof(AEffect, object) == 96, "AEffect layout");
static_assert(offsetof(AEffect, user) == 104, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 112, "AEffect layout");
static_assert(offsetof(AEffect, version) == 116, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == 128, "AEffect layout");
static_assert(offsetof(AEffect, future) == 136, "AEffect layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent must be 32 bytes");
static_assert(sizeof(VstEvent) == 32, "VstEvent must be 32 bytes");
static_assert(offsetof(VstEvents, reserved) == 8, "VstEvents layout");
// numEvents takes 4 bytes plus 4 of padding and reserved takes 8, which puts the array at 16
// instead of 8.
static_assert(offsetof(VstEvents, events) == 16, "VstEvents layout");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo must be 88 bytes");
static_assert(sizeof(ERect) == 8, "ERect must be 8 bytes");
#endif
