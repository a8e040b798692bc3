/*
 * Keeps the last copy and drives the system clipboard through put_clipboard_text. A copy first
 * empties the state, puts the text, then records text and time together under the state's mutex
 * and starts a detached clearing thread. That thread holds only the shared system clipboard and
 * clock, never the state, and empties the clipboard whatever it holds by then. Status reads the
 * state under the same mutex and counts down from a fixed 30 seconds, independent of the clearing
 * delay.
 */
#include "core/clipboard/clipboard.h"

#include <limits>
#include <system_error>
#include <thread>

#include "core/json/writer.h"

namespace quillock {
namespace {

constexpr std::uint64_t kCountdownSeconds = 30;
constexpr std::size_t kPreviewBytes = 8;
constexpr std::string_view kEllipsis = "…";

// UTF-8 continuation bytes have the form 10xxxxxx, so masking the top two bits leaves 0x80 only
// for them: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives 0xC0.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void reset_clipboard_state(ClipboardState& state) {
  std::lock_guard<std::mutex> lock(state.mutex_);
  state.text_.reset();
  state.copied_at_.reset();
}

void clear_clipboard_after_delay(SystemClipboard& system, const MonotonicClock& clock,
                                 std::uint64_t seconds) {
  // seconds::rep is signed, so a larger count is clamped before the cast instead of wrapping
  // negative; a count of 0 skips the sleep and clears at once.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  if (seconds != 0)
    clock.sleep_for(
        std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds < kMax ? seconds : kMax)));
  (void)put_clipboard_text(system, "");
}

Result<void> copy_to_clipboard(ClipboardState& state, std::string_view text,
                               std::optional<std::uint64_t> clear_seconds) {
  const std::uint64_t delay = clear_seconds.value_or(kDefaultClearSeconds);
  // Forgetting the previous copy before the put means a failed put leaves no stale text or time
  // behind.
  reset_clipboard_state(state);
  if (!put_clipboard_text(*state.system_, text)) return fail(AppError::clipboard_failed());
  {
    std::lock_guard<std::mutex> lock(state.mutex_);
    // Setting both fields inside one lock keeps a concurrent status from seeing a time without its
    // text.
    state.copied_at_ = state.clock_->now();
    state.text_.emplace();
    state.text_->str().assign(text);  // straight into the wiped buffer
  }
  // A delay of 0 is the setting "never": the user chose to keep the text.
  if (delay == 0) return {};
  try {
    // The lambda copies the shared pointers, so the clipboard and clock stay alive for the thread
    // even if the state is destroyed during the delay.
    std::thread([system = state.system_, clock = state.clock_, delay] {
      clear_clipboard_after_delay(*system, *clock, delay);
    }).detach();
  } catch (const std::system_error&) {
    // Without its clearing thread the secret would stay on the clipboard
    // indefinitely: take it off now and report the copy as failed.
    reset_clipboard_state(state);
    (void)put_clipboard_text(*state.system_, "");
    return fail(AppError::clipboard_failed());
  }
  return {};
}

Result<void> clear_clipboard(ClipboardState& state) {
  reset_clipboard_state(state);
  if (!put_clipboard_text(*state.system_, "")) return fail(AppError::clipboard_failed());
  return {};
}

ClipboardStatus get_clipboard_status(ClipboardState& state) {
  std::lock_guard<std::mutex> lock(state.mutex_);
  ClipboardStatus status;
  // Without a copy the default status goes out: false, 0 and an empty preview.
  if (!state.copied_at_) return status;
  status.has_copied = true;
  const auto elapsed = state.clock_->now() - *state.copied_at_;
  // An elapsed time below zero counts as 0; duration_cast truncates, so 29.9 s elapsed counts as
  // 29.
  const std::uint64_t elapsed_seconds =
      elapsed.count() < 0
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  // For example, 12 s elapsed leaves 18; from 30 s on it stays 0.
  status.remaining_seconds = elapsed_seconds <= kCountdownSeconds ? kCountdownSeconds - elapsed_seconds : 0;
  // text_ is set and reset together with copied_at_, so it is present whenever the check above
  // passed.
  status.copied_preview = clipboard_preview(state.text_->str());
  return status;
}

std::string clipboard_preview(std::string_view text) {
  if (text.size() <= kPreviewBytes) return std::string(text);
  // text[cut] is the first byte left out; while it continues a character, the cut would split that
  // character and moves back. For "abcdefgé" (9 bytes), text[8] is 0xA9, so cut becomes 7 and the
  // preview is "abcdefg…".
  std::size_t cut = kPreviewBytes;
  while (cut > 0 && is_continuation_byte(text[cut])) --cut;
  std::string out(text.substr(0, cut));
  out += kEllipsis;
  return out;
}

// The preview goes through json::write_string for escaping; the count and flag need none.
void clipboard_status_to_json(const ClipboardStatus& status, std::string& out) {
  out += "{\"has_copied\":";
  out += status.has_copied ? "true" : "false";
  out += ",\"remaining_seconds\":";
  out += std::to_string(status.remaining_seconds);
  out += ",\"copied_preview\":";
  json::write_string(out, status.copied_preview);
  out += '}';
}

}  // namespace quillock
