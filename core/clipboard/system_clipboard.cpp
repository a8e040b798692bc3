/*
 * Retries taking a busy clipboard a few times, then sets the text on it.
 */
#include "core/clipboard/system_clipboard.h"

#include <chrono>
#include <thread>

namespace quillock {
namespace {

constexpr int kOpenAttempts = 6;
constexpr std::chrono::milliseconds kOpenRetryDelay{5};

}  // namespace

bool open_clipboard(SystemClipboard& system) {
  for (int attempt = 1;; ++attempt) {
    if (system.try_open()) return true;
    // Checked before sleeping, so the sixth failure returns at once: at most five sleeps, 25 ms in
    // all.
    if (attempt == kOpenAttempts) return false;
    std::this_thread::sleep_for(kOpenRetryDelay);
  }
}

bool put_clipboard_text(SystemClipboard& system, std::string_view text) {
  return open_clipboard(system) && system.set_text(text);
}

}  // namespace quillock
