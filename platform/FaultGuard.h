// A guarded call: runs a step with processor faults (access violations and the like) caught.
// User-interface thread only; never used on the audio path.
#pragma once

class FaultGuard {
  public:
    using Step = void (*)(void* context);
    virtual ~FaultGuard() = default;
    // True when the step ran to its end, false when a processor fault cut it short.
    virtual bool run(Step step, void* context) = 0;
};
