#pragma once

#include <string_view>
#include <thread>

#include "core/clipboard/system_clipboard.h"

namespace quillock::shell {

// Offered beside the text with the content "secret": clipboard managers
// that honour it keep the copied password out of their history.
inline constexpr const char* kPasswordManagerHintTarget = "x-kde-passwordManagerHint";

// The desktop clipboard: the CLIPBOARD selection through GTK, which owns it
// on the main loop. Text is offered as UTF-8 text (and GTK's conversions of
// it) plus kPasswordManagerHintTarget. The copy held to answer requests is
// wiped when another owner takes the clipboard or a later text replaces it.
//
// Construct it on the thread that will run GTK's main loop; GTK itself is
// touched only by set_text, which needs gtk_init done. set_text from that
// thread runs at once (inside the loop or not); from any other thread it is
// handed to the main loop and waits until the loop has run it, so it blocks
// while no loop runs.
class GtkSystemClipboard final : public SystemClipboard {
 public:
  GtkSystemClipboard();

  // There is nothing to open: the clipboard is taken by set_text itself.
  bool try_open() override { return true; }
  // False when GTK could not take the selection.
  bool set_text(std::string_view text) override;

 private:
  const std::thread::id gtk_thread_;
};

}  // namespace quillock::shell
