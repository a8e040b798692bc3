#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace quillock::shell {

enum class MessageKind { kInfo, kWarning, kError };
enum class MessageButtons { kOk, kOkCancel, kYesNo };
enum class ChooserAction { kOpen, kSelectFolder, kSave };

// A message box: the text, an optional title (else the parent's title),
// its kind ("info", "warning", "error") and its buttons ("Ok", "OkCancel",
// "YesNo").
struct MessageBox {
  std::string text;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::kInfo;
  MessageButtons buttons = MessageButtons::kOk;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

// A file chooser: open a file, pick a folder, or save.
struct FileChooser {
  ChooserAction action = ChooserAction::kOpen;
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a folder, a file, or a bare file name
  std::vector<FileFilter> filters;
};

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

// Answers every box and chooser shown above that is still open as though the
// user had closed it (a box's negative button, no file), with any box GTK
// opened on top of one (a chooser's "replace?"), and closes them. Main
// thread.
void close_open_dialogs();

}  // namespace quillock::shell
