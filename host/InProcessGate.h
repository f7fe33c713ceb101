// The gate of a plug-in loaded into this process: its library is loaded here and every call is
// made on the calling thread under the fault guard.
#pragma once

#include "host/PluginGate.h"
#include "platform/LoadedLibrary.h"

class DynamicLibraries;

class InProcessGate final : public PluginGate {
  public:
    explicit InProcessGate(DynamicLibraries& libraries) : libraries_(libraries) {}
    ~InProcessGate() override;
    InProcessGate(const InProcessGate&) = delete;
    InProcessGate& operator=(const InProcessGate&) = delete;

    // The library's address range is in pluginImages() from its load until it is released
    // (and, once abandoned, for good, owned by no slot).
    AEffect* open(const char* path, audioMasterCallback callback, OpenFailure& failure) override;
    void release() override;
    void abandonLibrary() override;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void process(float** inputs, float** outputs, VstInt32 frames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    bool editorRect(ERect& rect) override;

    // The library, for a test that looks at whether it stays loaded.
    const LoadedLibrary& library() const { return library_; }

  private:
    template <typename Context> bool guarded(Context& context);
    bool guardedBlock(FaultGuard::Call call, AEffect* plugin, float** inputs, float** outputs,
                      VstInt32 frames);

    DynamicLibraries& libraries_;
    // The plug-in's library; released by release(), kept loaded once abandoned.
    LoadedLibrary library_;
};
