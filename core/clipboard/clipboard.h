#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/base/secret.h"
#include "core/clipboard/monotonic_clock.h"
#include "core/clipboard/system_clipboard.h"

namespace quillock {

inline constexpr std::uint64_t kDefaultClearSeconds = 30;

// The reply of get_clipboard_status.
struct ClipboardStatus {
  bool has_copied = false;
  std::uint64_t remaining_seconds = 0;  // counts down from 30 whatever the copy's delay
  std::string copied_preview;           // up to 8 bytes cut at a character boundary, then "…"

  friend bool operator==(const ClipboardStatus&, const ClipboardStatus&) = default;
};

// What the last successful copy put on the clipboard and when. `text` and
// `copied_at` are both set or both empty. The system clipboard and the clock are
// fixed at construction and shared with the clearing threads, which never
// touch the text or the time.
class ClipboardState {
 public:
  explicit ClipboardState(std::shared_ptr<SystemClipboard> system,
                          std::shared_ptr<MonotonicClock> clock = system_monotonic_clock())
      : system_(std::move(system)), clock_(std::move(clock)) {}
  ClipboardState(const ClipboardState&) = delete;
  ClipboardState& operator=(const ClipboardState&) = delete;

 private:
  friend Result<void> copy_to_clipboard(ClipboardState&, std::string_view, std::optional<std::uint64_t>);
  friend Result<void> clear_clipboard(ClipboardState&);
  friend ClipboardStatus get_clipboard_status(ClipboardState&);
  friend void reset_clipboard_state(ClipboardState&);

  const std::shared_ptr<SystemClipboard> system_;
  const std::shared_ptr<MonotonicClock> clock_;
  std::mutex mutex_;
  std::optional<SecretString> text_;                     // GUARDED_BY(mutex_)
  std::optional<MonotonicClock::time_point> copied_at_;  // GUARDED_BY(mutex_)
};

// Forgets the last copy, then puts `text` on the clipboard. On success
// records the text and the time and starts one detached thread that empties
// the clipboard after `clear_seconds` (absent: 30; 0: never, no thread). On failure
// ClipboardFailed, the state empty and no thread started.
Result<void> copy_to_clipboard(ClipboardState& state, std::string_view text,
                               std::optional<std::uint64_t> clear_seconds);

// Forgets the last copy and puts the empty text on the clipboard;
// ClipboardFailed when that fails (the state stays empty). Clearing threads
// already pending still run.
Result<void> clear_clipboard(ClipboardState& state);

// Never fails.
ClipboardStatus get_clipboard_status(ClipboardState& state);

// Empties the state; cannot fail.
void reset_clipboard_state(ClipboardState& state);

// The body of a clearing thread: sleeps `seconds` on `clock`, then sets the
// empty text, whatever the clipboard holds; failures are ignored.
void clear_clipboard_after_delay(SystemClipboard& system, const MonotonicClock& clock, std::uint64_t seconds);

// The beginning of `text` shown in a status: whole when at most 8 bytes,
// else the longest beginning of at most 8 bytes that ends at a character
// boundary, followed by "…".
std::string clipboard_preview(std::string_view text);

// Appends {"has_copied":..,"remaining_seconds":..,"copied_preview":".."}.
void clipboard_status_to_json(const ClipboardStatus& status, std::string& out);

}  // namespace quillock
