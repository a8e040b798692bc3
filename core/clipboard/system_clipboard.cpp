#include "core/clipboard/clipboard_facility.h"

#include <chrono>
#include <thread>

namespace quillock {
namespace {

constexpr int kOpenAttempts = 6;
constexpr std::chrono::milliseconds kOpenRetryDelay{5};

}  // namespace

bool open_clipboard(ClipboardFacility& facility) {
  for (int attempt = 1;; ++attempt) {
    if (facility.try_open()) return true;
    if (attempt == kOpenAttempts) return false;
    std::this_thread::sleep_for(kOpenRetryDelay);
  }
}

bool put_clipboard_text(ClipboardFacility& facility, std::string_view text) {
  return open_clipboard(facility) && facility.set_text(text);
}

}  // namespace quillock
