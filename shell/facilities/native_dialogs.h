#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/json/value.h"

namespace quillock::shell {

// A message box: the text, an optional title (else the parent's title),
// its kind ("info", "warning", "error") and its buttons ("Ok", "OkCancel",
// "YesNo").
struct MessageBox {
  std::string text;
  std::optional<std::string> title;
  GtkMessageType kind = GTK_MESSAGE_INFO;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

// A file chooser: open a file, pick a folder, or save.
struct FileChooser {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a folder, a file, or a bare file name
  std::vector<FileFilter> filters;
};

// Reads the page's arguments of dialog.message / dialog.open / dialog.save.
Result<MessageBox, std::string> message_box_from_args(const json::Value& args);
Result<FileChooser, std::string> file_chooser_from_args(std::string_view operation, const json::Value& args);

// Shows the box, modal on and transient for `parent` (may be null), and
// calls `done` once with "Ok", "Cancel", "Yes" or "No". Closing the box
// counts as its negative button (as OK when it has no other). Returns at
// once; must be called on the main thread.
void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(std::string)> done);

// Shows GTK's own file chooser (never a portal's), which also takes a typed
// absolute path, and calls `done` once with the chosen path or nullopt.
// Saving over an existing file asks first. Returns at once; main thread.
void show_file_chooser(GtkWindow* parent, const FileChooser& chooser,
                       std::function<void(std::optional<std::string>)> done);

}  // namespace quillock::shell
