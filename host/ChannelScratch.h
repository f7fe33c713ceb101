// One side (inputs or outputs) of a slot's channel buffers: an owned buffer per channel and the
// pointer array the plug-in is handed, a view that starts on those buffers.
// UI thread, or the slot's audio thread for a block longer than the buffers (see VstPlug).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

class ChannelScratch {
  public:
    // `channels` empty buffers, their views null until resize.
    void setChannels(std::size_t channels) {
        buffers_.assign(channels, {});
        views_.assign(channels, nullptr);
    }
    // Every buffer becomes `frames` floats of silence and every view points at its own buffer
    // again. Allocates only when a buffer grows. A buffer is never empty, so no channel the
    // plug-in is handed is a null pointer.
    void resize(std::size_t frames) {
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            buffers_[i].assign(std::max<std::size_t>(frames, 1), 0.0f);
            views_[i] = buffers_[i].data();
        }
    }
    // The first `frames` floats of every buffer become silence. Allocates nothing.
    void silence(std::size_t frames) {
        for (std::vector<float>& buffer : buffers_)
            std::memset(buffer.data(), 0, sizeof(float) * std::min(frames, buffer.size()));
    }
    // No channels any more; the memory is returned.
    void clear() {
        std::vector<std::vector<float>>().swap(buffers_);
        std::vector<float*>().swap(views_);
    }

    std::size_t channels() const { return buffers_.size(); }
    // The slot's own buffer of channel `i` (< channels()).
    float* buffer(std::size_t i) { return buffers_[i].data(); }
    // The pointer array handed to the plug-in: channels() entries. A block points the first
    // two at the chain's own buffers; the rest stay on the slot's buffers.
    float** views() { return views_.data(); }

  private:
    std::vector<std::vector<float>> buffers_;
    std::vector<float*> views_;
};
