// A guarded call: runs a step with processor faults (access violations and the like) caught.
// Any thread, nested calls included; the audio path uses it for every plug-in call.
#pragma once

class FaultGuard {
  public:
    using Step = void (*)(void* context);
    virtual ~FaultGuard() = default;
    // Any thread. True when the step ran to its end, false when a processor fault cut it short.
    // When no fault happens it allocates nothing, locks nothing and makes no system call.
    virtual bool run(Step step, void* context) = 0;
};
