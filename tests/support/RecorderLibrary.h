// A test's own handle on one of the call-recording fixtures (plugins/fixtures): keeps the
// library loaded while slots load and unload it, and reads its control block and call log.
// Test thread only.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/LoadedLibrary.h"
#include "plugins/fixtures/RecorderProtocol.h"
#include "support/TestServices.h"

class RecorderLibrary {
  public:
    // name: the fixture's base name, e.g. "recorder" or "eight_programs".
    explicit RecorderLibrary(const std::string& name) : path_(pluginPath(name)) {
        library_.load(libraries(), path_.c_str());
        if (!library_)
            return;
        auto control =
            reinterpret_cast<RecorderControlProc>(library_.findExport(kRecorderControlExport));
        auto reset = reinterpret_cast<RecorderResetProc>(library_.findExport(kRecorderResetExport));
        if (reset)
            reset();
        control_ = control ? control() : nullptr;
    }
    RecorderLibrary(const RecorderLibrary&) = delete;
    RecorderLibrary& operator=(const RecorderLibrary&) = delete;

    bool valid() const { return control_ != nullptr; }
    const std::string& path() const { return path_; }
    RecorderControl& control() { return *control_; }

    void resetLog() {
        control_->callCount = 0;
        control_->eventCount = 0;
        control_->overflowed = 0;
    }

    std::vector<RecorderCall> calls() const {
        return std::vector<RecorderCall>(control_->calls, control_->calls + control_->callCount);
    }
    // Only the dispatcher calls, as opcodes.
    std::vector<int> opcodes() const {
        std::vector<int> result;
        for (int i = 0; i < control_->callCount; ++i)
            if (control_->calls[i].kind == kRecordDispatcher)
                result.push_back(control_->calls[i].opcode);
        return result;
    }
    // The calls of one kind (and, for the dispatcher, one opcode; -1 for any).
    std::vector<RecorderCall> callsOf(int kind, int opcode = -1) const {
        std::vector<RecorderCall> result;
        for (int i = 0; i < control_->callCount; ++i) {
            const RecorderCall& c = control_->calls[i];
            if (c.kind == kind && (opcode < 0 || c.opcode == opcode))
                result.push_back(c);
        }
        return result;
    }
    // The events that the effProcessEvents call at log position `call` carried.
    std::vector<RecorderEvent> eventsOf(const RecorderCall& call) const {
        return std::vector<RecorderEvent>(control_->events + call.firstEvent,
                                          control_->events + call.firstEvent + call.numEvents);
    }

  private:
    static DynamicLibraries& libraries() {
#if defined(_WIN32)
        return win32DynamicLibraries();
#else
        return posixDynamicLibraries();
#endif
    }

    std::string path_;
    LoadedLibrary library_;
    RecorderControl* control_ = nullptr;
};
