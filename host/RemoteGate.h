// The gate of a plug-in that runs in a host program of its own (ZarnPluginHost.exe of this
// program's width): every gate call is forwarded over the memory the two share. Control calls
// (everything but a block) wait for their answer at most a bound; a block waits at most a share
// of its period, and a late one passes the signal through (an instrument gives silence), its
// result dropped and the miss counted; a run of misses gives the plug-in up. A host program
// that ends, or a call past its bound, leaves the gate crashed, as a fault does in process,
// and the host program is ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/PluginBridge.h"
#include "host/PluginGate.h"
#include "platform/ChildPrograms.h"

class Services;

// The file name of the host program of this program's width, found beside the running program
// (ZarnPluginHost.exe, ZarnPluginHost64.exe in the 64-bit build).
extern const char* const kPluginHostProgram;

class RemoteGate final : public PluginGate {
  public:
    // The bounds of the waits: a call that opens, closes or moves a chunk gets longer.
    static constexpr unsigned kCallBoundMs = 2000;
    static constexpr unsigned kLongCallBoundMs = 10000;
    // A block's answer is waited for at most this share of the block's period (unless set
    // otherwise: a test that compares every sample waits longer, so that a loaded machine
    // cannot make a block late).
    static constexpr double kBlockShare = 0.5;
    // UI thread, while no block runs.
    void setBlockShare(double share) { blockShare_ = share; }
    // UI thread, while no block runs: one round trip of the audio channel with no frames, the
    // plug-in not called (the open makes one, so the first block does not pay for the host
    // program's cold start). False when no answer came.
    bool emptyRoundTrip();
    // UI thread, while no block runs: how long a block spins for its answer before it sleeps.
    void setSpin(unsigned microseconds) { spinMicroseconds_ = microseconds; }
    // The answer is spun for this long before the block sleeps on the wake-up event.
    static constexpr unsigned kSpinMicroseconds = 50;
    // Audio without an answer in time, block after block, for this long: the plug-in hangs and
    // is given up.
    static constexpr double kMissedSecondsToGiveUp = 1.0;

    explicit RemoteGate(const Services& services);
    ~RemoteGate() override;

    AEffect* open(const char* path, audioMasterCallback callback, OpenFailure& failure) override;
    void release() override;
    void abandonLibrary() override {}

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void process(float** inputs, float** outputs, VstInt32 frames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    bool editorRect(ERect& rect) override;
    void service() override;
    bool takeEditorCloseRequest() override { return std::exchange(editorCloseAsked_, false); }
    bool ownProcess() const override { return true; }
    // UI thread, before open: the host program the next open starts (a plug-in of the other
    // width runs in the host program of its own width).
    void useProgram(const char* program) { program_ = program; }
    void abandon() override;

    // UI thread: ends the host program, as a plug-in that ends its own process would.
    void endHostProgram() {
        if (link_)
            link_->end();
    }
    // Any thread: blocks whose answer came too late (or not at all) since the open.
    std::uint32_t missedBlocks() const { return missed_.load(std::memory_order_relaxed); }
    // Any thread: control calls made on a thread other than the one that made the gate (the
    // audio path must make none).
    std::uint32_t foreignControlCalls() const {
        return foreignControlCalls_.load(std::memory_order_relaxed);
    }
    // Any thread: notices the host program could not hand on (its ring was full).
    std::uint32_t droppedNotices() const;

  private:
    struct Staged;
    bool start(OpenFailure& failure);
    // UI thread, holding the control channel's turn: lets go of the plug-in and its program.
    void releaseInTurn();
    // Under controlLock_: sends the filled control record and waits for its answer; false (the
    // gate crashed) when the plug-in faulted, did not answer in time or its program ended.
    bool call(Call kind, VstInt32 opcode, unsigned boundMs);
    void takeFields(const bridge::Fields& fields);
    void lose(Call kind, VstInt32 opcode, Loss loss);
    // UI thread, inside open: a host program that fails to open the plug-in refuses the load
    // (the failure says why); nothing is attached yet, so nothing is recorded as a crash.
    bool opening_ = false;
    void runBlock(bridge::BlockCall which, float** inputs, float** outputs, VstInt32 frames);
    void passThrough(float** inputs, float** outputs, VstInt32 frames) const;
    VstIntPtr getChunk(VstInt32 index, void* ptr);
    VstIntPtr setChunk(VstInt32 index, VstIntPtr value, void* ptr);
    void stageEvents(const VstEvents* events);
    bool queueChange(VstInt32 index, float value);

    const Services& services_;
    const char* program_ = kPluginHostProgram;
    std::unique_ptr<ChildLink> link_;
    bridge::Shared* shared_ = nullptr;
    audioMasterCallback callback_ = nullptr;
    // The effect record of this process the slot reads: the plug-in's fields as its host
    // program last reported them.
    AEffect mirror_ = {};
    std::mutex controlLock_;
    // The thread that holds controlLock_ (0: none), so that a call made from inside another
    // on the same thread is told apart from one that waits its turn.
    std::atomic<std::uintptr_t> controlHolder_{0};
    // The control channel's one caller at a time. A call made on the thread already inside
    // one (a message sent to its windows, handled while it waits for the host program) is
    // refused instead of waiting for itself for ever.
    class ControlTurn {
      public:
        explicit ControlTurn(RemoteGate& gate);
        ~ControlTurn();
        ControlTurn(const ControlTurn&) = delete;
        ControlTurn& operator=(const ControlTurn&) = delete;
        explicit operator bool() const { return held_; }

      private:
        RemoteGate& gate_;
        bool held_ = false;
    };
    std::uint32_t controlNumber_ = 0;
    // The audio thread's own.
    std::uint32_t audioNumber_ = 0;
    // When the run of blocks missed in a row began (none: no run).
    std::chrono::steady_clock::time_point missingSince_{};
    bool missing_ = false;
    void miss(Call kind, float** inputs, float** outputs, VstInt32 frames);
    std::atomic<std::uint32_t> missed_{0};
    std::atomic<std::uint32_t> foreignControlCalls_{0};
    std::unique_ptr<Staged> staged_;
    // The bytes of the last effGetChunk, which stay the caller's until the next one.
    std::vector<char> chunk_;
    std::uintptr_t uiThread_ = 0;
    bool editorCloseAsked_ = false;
    double blockShare_ = kBlockShare;
    unsigned spinMicroseconds_ = kSpinMicroseconds;
};
