// A guarded call: runs a step with processor faults (access violations and the like) caught.
// Any thread, nested calls included; the audio path uses it for every plug-in call.
#pragma once

#include <cstdint>

class FaultGuard {
  public:
    using Step = void (*)(void* context);
    // A step of four arguments handed on as they are: the shape of a plug-in's block calls
    // (its effect record, the input and output pointer arrays, the frame count), which the
    // audio path makes without packing them into a context first.
    using Call = void (*)(void* a, void* b, void* c, std::intptr_t d);

    virtual ~FaultGuard() = default;
    // Any thread. True when the step ran to its end, false when a processor fault cut it short.
    // When no fault happens it allocates nothing, locks nothing and makes no system call.
    virtual bool run(Step step, void* context) = 0;
    // Any thread. The same for call(a, b, c, d). A guard with no cheaper way packs the
    // arguments and runs them as a step.
    virtual bool runCall(Call call, void* a, void* b, void* c, std::intptr_t d) {
        Packed packed{call, a, b, c, d};
        return run(&Packed::step, &packed);
    }

  private:
    struct Packed {
        Call call;
        void *a, *b, *c;
        std::intptr_t d;
        static void step(void* context) {
            const Packed& p = *static_cast<const Packed*>(context);
            p.call(p.a, p.b, p.c, p.d);
        }
    };
};
