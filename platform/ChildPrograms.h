// Helper programs started by this process: each shares one block of memory and a few wake-up
// events with it, and ends when it is ended or this process ends. Everything handed over is
// unnamed, so two racks never meet.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// One started helper program.
class ChildLink {
  public:
    enum class Wait { signalled, timedOut, ended };
    // Ends the program if it still runs.
    virtual ~ChildLink() = default;
    // The shared block, zeroed at the start; valid as long as the link.
    virtual void* shared() = 0;
    // Any thread; never blocks. Sets one of the shared events (auto-reset).
    virtual void signal(unsigned event) = 0;
    // Any thread. Waits at most `timeoutMs` for the event, and returns at once when the
    // program has ended (for any reason).
    virtual Wait wait(unsigned event, unsigned timeoutMs) = 0;
    // Any thread; never blocks. The program has ended.
    virtual bool ended() = 0;
    // Any thread: ends the program now, if it still runs.
    virtual void end() = 0;
};

// Whether a helper program can start here.
enum class ProgramCheck { runs, missing, needs64BitSystem };

class ChildPrograms {
  public:
    virtual ~ChildPrograms() = default;
    // UI thread. Whether `program` (a file name, found beside this program), built for 64 bits
    // or for 32, can start on this system.
    virtual ProgramCheck check(const char* program, bool is64Bit) {
        (void)program;
        (void)is64Bit;
        return ProgramCheck::missing;
    }
    // UI thread. Starts `program` (a file name, found beside this program) with a shared block
    // of `sharedBytes` and `events` events; null, with `failure` saying why, when it cannot.
    virtual std::unique_ptr<ChildLink> start(const char* program, std::size_t sharedBytes,
                                             unsigned events, std::string& failure) = 0;
};

// Starts nothing: for a set with no helper programs (the portable build, tests).
class NullChildPrograms : public ChildPrograms {
  public:
    std::unique_ptr<ChildLink> start(const char*, std::size_t, unsigned,
                                     std::string& failure) override {
        failure = "no helper programs here";
        return nullptr;
    }
};
