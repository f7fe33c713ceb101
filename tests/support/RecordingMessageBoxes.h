// A message-box double: records every box (text, title, flags) and answers OK at once, so no
// test ever blocks on a modal box. Safe to call from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBoxes.h"

struct RecordedBox {
    std::string text;
    std::string title;
    unsigned flags = 0;
    bool operator==(const RecordedBox& o) const {
        return text == o.text && title == o.title && flags == o.flags;
    }
};

class RecordingMessageBoxes final : public MessageBoxes {
  public:
    int show(const char* text, const char* title, unsigned flags) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back({text ? text : "", title ? title : "", flags});
        return kBoxResultOk;
    }
    std::vector<RecordedBox> boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<RecordedBox> boxes_;
};
