#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/clipboard/system_clipboard.h"

namespace quillock::test_support {

// A clipboard that lives in memory: the system clipboard of the command runner and
// of tests. It can be told to be busy, so that every open fails.
class MemoryClipboard final : public SystemClipboard {
 public:
  bool try_open() override {
    std::lock_guard lock(mutex_);
    return !busy_;
  }
  bool set_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
    return true;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set_busy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_ = busy;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  bool busy_ = false;
};

}  // namespace quillock::test_support
