// The records a rack and a plug-in host program share: one file mapping holds a control channel
// (every call that is not a block), an audio channel (one block at a time) and a ring of notices
// from the plug-in (automation, display changes, its editor closed). Every field has a fixed size
// and place and none holds a pointer or a pointer-sized value, so a rack and a host program of
// different widths read the same layout. Each side checks what it reads from the other before
// it uses it: the other process may be broken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bridge {

constexpr std::uint32_t kMagic = 0x5A504842; // "ZPHB"
constexpr std::uint32_t kVersion = 1;
// The longest block and the chain's two channels each way.
constexpr std::int32_t kMostFrames = 8192;
constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kMostEvents = 512;
constexpr std::int32_t kMostChanges = 256;
// The bytes one control call carries each way; a longer chunk goes in pieces.
constexpr std::uint32_t kDataBytes = 1u << 20;
constexpr std::uint32_t kNoticeCapacity = 1024; // a power of two

// The events, by their place in the shared header: a request and an answer per channel.
enum Event : unsigned { kControlRequest, kControlAnswer, kAudioRequest, kAudioAnswer, kEvents };

// What a control call asks.
enum Request : std::int32_t {
    kOpen = 1,     // data: the library path (UTF-8); answer: fields, or a failure
    kDispatch,     // opcode, index, value, opt; data as `use` says
    kSetParameter, // index, opt
    kGetParameter, // index; answer: floatResult
    kEditorRect,   // answer: named, rect
    kChunkPiece,   // value: the offset into the chunk the last effGetChunk named
    kChunkBegin,   // value: the size of a chunk the rack is about to hand over
    kChunkAppend,  // data: the next piece of it
    kClose,        // the host program lets go of the plug-in and ends
};

// What the data of a kDispatch carries.
enum DataUse : std::int32_t {
    kNoData,
    kTextIn,    // a text for the plug-in (effSetProgramName, effCanDo)
    kTextOut,   // a text the plug-in writes (names, labels, displays)
    kTextInOut, // a buffer that starts with a text and comes back written (effGetParamDisplay)
    kChunkOut,  // effGetChunk: the answer's chunkBytes, its first piece in data
    kChunkIn,   // effSetChunk: the chunk handed over before with kChunkBegin and kChunkAppend
    kWindow,    // effEditOpen: value holds the rack's editor window
};

// Why kOpen found no plug-in (result), as PluginGate::OpenFailure::Kind counts them.
enum OpenResult : std::int32_t {
    kOpened = 0,
    kNoLibrary = 1,
    kNoEntryPoint = 2,
    kInvalidEffect = 3,
};

// The fields of the plug-in's effect record the rack reads, sent back with every answer.
struct Fields {
    std::int32_t magic;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    std::int32_t initialDelay;
    std::int32_t uniqueID;
    std::int32_t version;
    std::int32_t entries; // kHas... bits: which entry points the plug-in has
};
constexpr std::int32_t kHasDispatcher = 1, kHasProcess = 2, kHasReplacing = 4, kHasSetParameter = 8,
                       kHasGetParameter = 16;

struct Control {
    std::atomic<std::uint32_t> requestNumber; // written by the rack, last
    std::atomic<std::uint32_t> answerNumber;  // written by the host program, last
    std::int32_t request;
    std::int32_t opcode;
    std::int32_t index;
    std::int32_t use;
    std::int64_t value;
    float opt;
    std::uint32_t dataBytes;
    // The answer.
    std::int64_t result;
    std::uint64_t chunkBytes;
    float floatResult;
    std::int32_t faulted; // the plug-in faulted in the call (its host program caught it)
    std::int32_t named;   // kEditorRect: a rectangle was named
    std::int16_t rect[4]; // top, left, bottom, right
    Fields fields;
    std::int32_t reserved;
    char data[kDataBytes];
};

// The rack's time info for the block, field by field as VstTimeInfo has them.
struct Time {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};

struct MidiEvent {
    std::int32_t deltaFrames;
    std::int32_t flags;
    std::int32_t noteLength;
    std::int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved[2];
};

struct Change {
    std::int32_t index;
    float value;
};

enum BlockCall : std::int32_t { kReplacing = 1, kAccumulating = 2 };

struct Audio {
    std::atomic<std::uint32_t> requestNumber;
    std::atomic<std::uint32_t> answerNumber;
    std::int32_t call;
    std::int32_t frames;
    std::int32_t eventCount;
    std::int32_t changeCount;
    std::int32_t faulted; // the answer: the plug-in faulted in the block
    std::int32_t reserved;
    Time time;
    MidiEvent events[kMostEvents];
    Change changes[kMostChanges];
    float input[kChannels][kMostFrames];
    float output[kChannels][kMostFrames];
};

enum NoticeKind : std::int32_t { kAutomate = 1, kUpdateDisplay, kEditorClosed };

struct Notice {
    std::int32_t kind;
    std::int32_t index;
    float value;
    std::int32_t reserved;
};

// Written by the host program (its plug-in's threads, under a spin of its own), read by the
// rack's user-interface thread. A notice that finds the ring full is counted and dropped.
struct Notices {
    std::atomic<std::uint32_t> written;
    std::atomic<std::uint32_t> read;
    std::atomic<std::uint32_t> dropped;
    std::atomic<std::uint32_t> writing; // the host program's own spin between its threads
    Notice items[kNoticeCapacity];
};

struct Shared {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t bytes;
    std::uint32_t reserved;
    Control control;
    Audio audio;
    Notices notices;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "atomics across processes");
static_assert(sizeof(Fields) == 40, "fixed layout");
static_assert(sizeof(Time) == 88, "fixed layout");
static_assert(sizeof(MidiEvent) == 24, "fixed layout");
static_assert(sizeof(Notice) == 16, "fixed layout");
static_assert(offsetof(Control, value) == 24 && offsetof(Control, result) == 40 &&
                  offsetof(Control, fields) == 76 && offsetof(Control, data) == 120,
              "fixed layout");
static_assert(offsetof(Audio, time) == 32 && offsetof(Audio, input) == 32 + 88 + 24 * 512 + 8 * 256,
              "fixed layout");
static_assert(sizeof(Control) == 120 + kDataBytes, "fixed layout");
static_assert(sizeof(Audio) == 32 + 88 + 24 * 512 + 8 * 256 + 2 * 2 * 4 * 8192, "fixed layout");
static_assert(offsetof(Shared, control) == 16 && offsetof(Shared, audio) == 16 + sizeof(Control),
              "fixed layout");

} // namespace bridge
