// The route of a plug-in of the other width, and the layout of the records the rack and a host
// program of the other width share.
#include "host/WidthBridge.h"

#include <cstddef>

#include "host/PluginBridge.h"
#include "platform/ChildPrograms.h"

namespace {

constexpr const char* kMissing32 =
    "a 32-bit plug-in: use Zarn (ZarnPluginHost.exe, which would run it here, is missing)";
constexpr const char* kMissing64 =
    "a 64-bit plug-in: use Zarn64 (ZarnPluginHost64.exe, which would run it here, is missing)";
constexpr const char* kNo64BitSystem = "a 64-bit plug-in: this Windows is 32-bit and cannot run it";

} // namespace

const char* hostProgramFor(LibraryWidth width) {
    switch (width) {
    case LibraryWidth::bits32:
        return "ZarnPluginHost.exe";
    case LibraryWidth::bits64:
        return "ZarnPluginHost64.exe";
    default:
        return nullptr;
    }
}

const char* widthText(LibraryWidth width) {
    switch (width) {
    case LibraryWidth::bits32:
        return "32-bit";
    case LibraryWidth::bits64:
        return "64-bit";
    default:
        return "";
    }
}

WidthRoute routeForWidth(LibraryWidth width, bool programIs64Bit, ChildPrograms& children) {
    WidthRoute route;
    if (!otherWidthRefusal(width, programIs64Bit))
        return route;
    const bool wide = width == LibraryWidth::bits64;
    const char* program = hostProgramFor(width);
    switch (children.check(program, wide)) {
    case ProgramCheck::runs:
        route.hostProgram = program;
        break;
    case ProgramCheck::missing:
        route.refusal = wide ? kMissing64 : kMissing32;
        break;
    case ProgramCheck::needs64BitSystem:
        route.refusal = kNo64BitSystem;
        break;
    }
    return route;
}

// A rack of one width and a host program of the other read the same bytes: every record has
// the same size and every field the same place in both builds (the 32-bit one aligns its
// 64-bit fields to 8 bytes, as the 64-bit one does). None holds a pointer: the time info, the
// events, the editor's rectangle and the chunks travel as values, a window as a 64-bit number.
namespace {
using namespace bridge;
static_assert(sizeof(Fields) == 40 && alignof(Fields) == 4, "fixed layout");
static_assert(sizeof(Time) == 88 && alignof(Time) == 8 && offsetof(Time, timeSigNumerator) == 64 &&
                  offsetof(Time, flags) == 84,
              "fixed layout");
static_assert(sizeof(MidiEvent) == 24 && offsetof(MidiEvent, midiData) == 16 &&
                  offsetof(MidiEvent, detune) == 20,
              "fixed layout");
static_assert(sizeof(Change) == 8, "fixed layout");
static_assert(offsetof(Control, request) == 8 && offsetof(Control, value) == 24 &&
                  offsetof(Control, opt) == 32 && offsetof(Control, dataBytes) == 36 &&
                  offsetof(Control, result) == 40 && offsetof(Control, chunkBytes) == 48 &&
                  offsetof(Control, floatResult) == 56 && offsetof(Control, faulted) == 60 &&
                  offsetof(Control, named) == 64 && offsetof(Control, rect) == 68 &&
                  offsetof(Control, fields) == 76 && offsetof(Control, data) == 120,
              "fixed layout");
static_assert(offsetof(Audio, call) == 8 && offsetof(Audio, frames) == 12 &&
                  offsetof(Audio, faulted) == 24 && offsetof(Audio, time) == 32 &&
                  offsetof(Audio, events) == 120 && offsetof(Audio, changes) == 120 + 24 * 512 &&
                  offsetof(Audio, input) == 120 + 24 * 512 + 8 * 256 &&
                  offsetof(Audio, output) == 120 + 24 * 512 + 8 * 256 + 4 * 2 * 8192,
              "fixed layout");
static_assert(sizeof(Notice) == 16 && sizeof(Notices) == 16 + 16 * kNoticeCapacity, "fixed layout");
static_assert(offsetof(Shared, control) == 16 && offsetof(Shared, audio) == 16 + sizeof(Control) &&
                  offsetof(Shared, notices) == 16 + sizeof(Control) + sizeof(Audio) &&
                  sizeof(Shared) == 16 + sizeof(Control) + sizeof(Audio) + sizeof(Notices),
              "fixed layout");
static_assert(sizeof(Control) == 120 + kDataBytes &&
                  sizeof(Audio) == 120 + 24 * 512 + 8 * 256 + 2 * 2 * 4 * 8192,
              "fixed layout");
} // namespace
