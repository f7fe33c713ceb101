// A message-box double: records every box (text, title, flags) and answers OK at once, so no
// test ever blocks on a modal box. Safe to call from any thread.
#pragma once

#include <functional>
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
        const RecordedBox box{text ? text : "", title ? title : "", flags};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back(box);
        }
        // What the user does while the box is up (its message loop runs other commands).
        if (whileShown)
            whileShown(box);
        return kBoxResultOk;
    }
    // Called on the showing thread while a box is "up"; set by the test thread beforehand.
    std::function<void(const RecordedBox&)> whileShown;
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
