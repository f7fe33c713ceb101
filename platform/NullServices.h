// The null object of each operating-system service: it does nothing and reports that nothing
// happened, for tests and for a set that has no real one of a kind.
#pragma once

#include <string>
#include <vector>

#include "platform/DynamicLibraries.h"
#include "platform/FaultGuard.h"
#include "platform/FolderChooser.h"
#include "platform/FolderListing.h"
#include "platform/IdleTimers.h"
#include "platform/MessageBoxes.h"
#include "platform/MidiInput.h"
#include "platform/Settings.h"

// Each null object answers with its interface's own failure or nothing-found value, so callers
// take their ordinary failure path. The fault guard is the exception: it must still run the work
// it is given. A null handle from load leaves a LoadedLibrary empty, so that wrapper never goes on
// to findExport or release.
class NullDynamicLibraries : public DynamicLibraries {
  public:
    LibraryHandle load(const char*) override { return nullptr; }
    std::string loadFailure(const char*) override { return "no libraries"; }
    std::size_t readStart(const char*, unsigned char*, std::size_t) override { return 0; }
    void* findExport(LibraryHandle, const char*) override { return nullptr; }
    void release(LibraryHandle) override {}
};

// Runs the step unguarded: a fault inside it is not caught.
class NullFaultGuard : public FaultGuard {
  public:
    // True only says that the step returned; a fault never gets as far as the return.
    bool run(Step step, void* context) override {
        step(context);
        return true;
    }
    // Calls directly, skipping the base version's packing into a context and its detour through
    // run.
    bool runCall(Call call, void* a, void* b, void* c, std::intptr_t d) override {
        call(a, b, c, d);
        return true;
    }
};

class NullMessageBoxes : public MessageBoxes {
  public:
    // 0 differs from kBoxResultOk (1), so it does not read as an OK press.
    int show(const char*, const char*, unsigned) override { return 0; } // no box shown
};

// Failed reads leave the caller's string as it was. The parallel-chains query is inherited and
// also reports nothing stored.
class NullSettings : public Settings {
  public:
    bool readPluginFolder(std::string&) override { return false; }
    bool writePluginFolder(const std::string&) override { return false; }
    bool readBankPath(std::string&) override { return false; }
    bool writeBankPath(const std::string&) override { return false; }
    bool readSetupFolder(std::string&) override { return false; }
    bool writeSetupFolder(const std::string&) override { return false; }
};

class NullFolderListing : public FolderListing {
  public:
    std::vector<std::string> find(const std::string&, const char*) override { return {}; }
    // This value has every bit set, kAttributeDirectory included, so compare with
    // kInvalidAttributes before testing the directory bit.
    std::uint32_t attributes(const std::string&) override { return kInvalidAttributes; }
};

class NullMidiInput : public MidiInput {
  public:
    unsigned deviceCount() override { return 0; }
    // Only the first byte is written: the name reads as an empty string, but the other 31 bytes
    // keep their contents.
    bool productName(unsigned, char (&name)[32]) override {
        name[0] = 0;
        return false;
    }
    MidiInHandle open(unsigned, MidiInputCallback, std::uintptr_t) override { return nullptr; }
    bool start(MidiInHandle) override { return false; }
    void stop(MidiInHandle) override {}
    void close(MidiInHandle) override {}
};

class NullIdleTimers : public IdleTimers {
  public:
    // The procedure is dropped and never called.
    TimerId start(unsigned, TimerProc) override { return 0; }
    void stop(TimerId) override {}
};

class NullFolderChooser : public FolderChooser {
  public:
    // Same answer as a cancelled browser; the folder string stays untouched.
    bool choosePluginFolder(std::string&) override { return false; }
};
