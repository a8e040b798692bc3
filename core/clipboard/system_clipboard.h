#pragma once

#include <string_view>

namespace quillock {

// The system text clipboard, reduced to the two operations the program
// uses. Implementations may be called from any thread, several at once;
// the platform layer marshals to wherever its clipboard lives.
class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;
  // One attempt to take the clipboard for the calling thread; false when it
  // is busy. open_clipboard() below does the retrying.
  virtual bool try_open() = 0;
  // On an open clipboard: empties it, places `text` as the only (Unicode
  // text) format and closes it. Closes in every case; false on failure.
  virtual bool set_text(std::string_view text) = 0;
};

// Opens with up to 6 attempts, sleeping 5 ms after each busy one but the
// last. False when the sixth attempt fails.
bool open_clipboard(SystemClipboard& system);

// Opens and sets `text`: the whole of a copy or a clear.
bool put_clipboard_text(SystemClipboard& system, std::string_view text);

}  // namespace quillock
