/*
 * Builds and shows the GTK 3 message boxes and file choosers that the page asks for. The
 * *_from_args readers check the JSON and produce MessageBox and FileChooser values.
 * show_message_box and show_file_chooser create the dialog, connect one "response" handler that
 * owns a heap copy of the done callback, and show the dialog without waiting. On a response the
 * handler works out the answer, moves the callback out, disconnects itself, hands the dialog to
 * finish_dialog and only then calls done, so each dialog answers at most once.
 */
#include "shell/facilities/native_dialogs.h"

#include <fmt/format.h>

#include <memory>

#include "core/json/error.h"
#include "shell/facilities/operation_args.h"

namespace quillock::shell {
namespace {

// A pattern that matches an extension in any letter case ("*.[cC][sS][vV]"):
// GTK 3's patterns are case-sensitive, and files named "EXPORT.CSV" exist.
std::string extension_pattern(std::string_view extension) {
  // "*" stays a bare "*" so a filter can match every file. Any other extension gets "*." in front,
  // so the page gives extensions without the dot.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    // A letter becomes a bracketed pair, and a glob special character is bracketed alone so it
    // matches literally. Example: "a?" becomes "*.[aA][?]".
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Ends a dialog from its "response" handler. That handler runs while GTK is
// still delivering the click or key press that answered the dialog; a dialog
// destroyed right there has GTK finish that event on a widget that is gone
// ("gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT' failed") and
// leaves the keyboard focus on a window that no longer exists, so the first
// clicks in the main window after a chooser closed did nothing. The dialog
// is hidden at once, which ends its modal grab, the parent takes the focus
// back, and the dialog is destroyed once GTK has finished the event.
void finish_dialog(GtkWidget* dialog) {
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  gtk_widget_hide(dialog);
  if (parent != nullptr) gtk_window_present(parent);
  // The idle source holds its own reference to the dialog, released through g_object_unref when
  // the source is removed. That keeps the object valid until the deferred destroy runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer d) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(d));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(dialog), g_object_unref);
}

const char* window_title(GtkWindow* parent) {
  // Falls back to "" when there is no parent or the parent has no title, so the box's title setter
  // always gets a string.
  const char* title = parent != nullptr ? gtk_window_get_title(parent) : nullptr;
  return title != nullptr ? title : "";
}

// An absent or null "filters" gives no filters. The first element without a string name, with no
// extensions array, or with an empty or non-string extension fails the whole list.
Result<std::vector<FileFilter>, std::string> filters_from(const OperationArgs& in) {
  std::vector<FileFilter> filters;
  const json::Value* v = in.find("filters");
  if (v == nullptr || v->is_null()) return filters;
  const auto bad = [&](std::string_view what) { return std::unexpected(in.error("filters", what)); };
  if (!v->is_array()) return bad(json::invalid_type(json::describe(*v), "a sequence"));
  for (const auto& f : v->as_array()) {
    const json::Value* name = f.find("name");
    const json::Value* extensions = f.find("extensions");
    if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
      return bad("each filter needs a name and a list of extensions");
    }
    FileFilter filter{name->as_string(), {}};
    for (const auto& e : extensions->as_array()) {
      if (!e.is_string() || e.as_string().empty()) return bad("each extension must be a non-empty string");
      filter.extensions.push_back(e.as_string());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

template <class T>
struct Choice {
  std::string_view name;
  T value;
};
constexpr Choice<GtkMessageType> kKinds[] = {
    {"info", GTK_MESSAGE_INFO}, {"warning", GTK_MESSAGE_WARNING}, {"error", GTK_MESSAGE_ERROR}};
constexpr Choice<GtkButtonsType> kButtons[] = {
    {"Ok", GTK_BUTTONS_OK}, {"OkCancel", GTK_BUTTONS_OK_CANCEL}, {"YesNo", GTK_BUTTONS_YES_NO}};

// One of a few named values; the first when the page gave none.
template <class T, std::size_t N>
Result<T, std::string> choice(const OperationArgs& in, std::string_view key, const Choice<T> (&choices)[N]) {
  auto given = in->optional_text(key);
  if (!given) return std::unexpected(std::move(given.error()));
  // An absent key takes the table's first entry, which makes info and Ok the defaults.
  if (!*given) return choices[0].value;
  std::string names;
  for (const auto& c : choices) {
    if (c.name == **given) return c.value;
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  return std::unexpected(
      in.error(key, fmt::format("unknown value \"{}\", expected one of {}", **given, names)));
}

}  // namespace

Result<MessageBox, std::string> message_box_from_args(const json::Value& args) {
  OperationArgs in("dialog.message", args);
  MessageBox box;
  auto text = in->text("message");
  if (!text) return std::unexpected(std::move(text.error()));
  box.text = std::move(*text);
  auto title = in->optional_text("title");
  if (!title) return std::unexpected(std::move(title.error()));
  box.title = std::move(*title);

  auto kind = choice<GtkMessageType>(in, "kind", kKinds);
  if (!kind) return std::unexpected(std::move(kind.error()));
  box.kind = *kind;
  auto buttons = choice<GtkButtonsType>(in, "buttons", kButtons);
  if (!buttons) return std::unexpected(std::move(buttons.error()));
  box.buttons = *buttons;
  return box;
}

Result<FileChooser, std::string> file_chooser_from_args(std::string_view operation, const json::Value& args) {
  OperationArgs in("dialog." + std::string(operation), args);
  FileChooser chooser;
  chooser.action = operation == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto title = in->optional_text("title");
  if (!title) return std::unexpected(std::move(title.error()));
  chooser.title = std::move(*title);
  auto path = in->optional_text("defaultPath");
  if (!path) return std::unexpected(std::move(path.error()));
  // A defaultPath containing a NUL is refused, because the path reaches GTK through c_str() and
  // would end at that byte.
  if (*path && path->value().find('\0') != std::string::npos) {
    return std::unexpected(in.error("defaultPath", "path contains a NUL byte"));
  }
  chooser.default_path = std::move(*path);
  if (operation == "open") {
    auto directory = in->optional_bool("directory");
    if (!directory) return std::unexpected(std::move(directory.error()));
    if (directory->value_or(false)) chooser.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  auto filters = filters_from(in);
  if (!filters) return std::unexpected(std::move(filters.error()));
  chooser.filters = std::move(*filters);
  return chooser;
}

void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(std::string)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), box.kind,
      box.buttons, "%s", box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title ? box.title->c_str() : window_title(parent));
  // A Yes/No box has no OK button, so it gets no default response. Ok and OkCancel boxes make OK
  // the answer for Enter.
  if (box.buttons != GTK_BUTTONS_YES_NO) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  const GtkButtonsType buttons = box.buttons;
  // The callback lives on the heap because the handler runs after this call returns. The
  // destroy-notify passed to g_signal_connect_data deletes it when the handler is disconnected or
  // the dialog goes away.
  auto* pending = new std::function<void(std::string)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* callback = static_cast<std::function<void(std::string)>*>(data);
        // The handler is a capture-less function, so the button set is read back from the dialog's
        // object data, which is stored below before the dialog is shown.
        const auto kind =
            static_cast<GtkButtonsType>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "buttons")));
        std::string answer;
        switch (response) {
          case GTK_RESPONSE_OK:
            answer = "Ok";
            break;
          case GTK_RESPONSE_YES:
            answer = "Yes";
            break;
          case GTK_RESPONSE_NO:
            answer = "No";
            break;
          case GTK_RESPONSE_CANCEL:
            answer = "Cancel";
            break;
          default:  // closed by the window manager or Escape
            // Example: closing a YesNo box with Escape answers "No", an OkCancel box "Cancel", and
            // an Ok box "Ok", so the answer always names a button the box has.
            answer = kind == GTK_BUTTONS_YES_NO ? "No" : kind == GTK_BUTTONS_OK_CANCEL ? "Cancel" : "Ok";
        }
        // Disconnecting frees `callback`; take it out first.
        auto reply = std::move(*callback);
        // One answer only, even should the hidden box emit another.
        g_signal_handlers_disconnect_by_data(d, data);
        finish_dialog(GTK_WIDGET(d));
        // reply is the local copy moved out before the disconnect, so it is still valid although
        // the heap copy has been freed.
        reply(std::move(answer));
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(std::string)>*>(data); },
      GConnectFlags{});
  g_object_set_data(G_OBJECT(dialog), "buttons", GINT_TO_POINTER(static_cast<int>(buttons)));
  gtk_widget_show(dialog);
}

void show_file_chooser(GtkWindow* parent, const FileChooser& chooser,
                       std::function<void(std::optional<std::string>)> done) {
  const bool save = chooser.action == GTK_FILE_CHOOSER_ACTION_SAVE;
  // The accept button's label follows the action: "_Save", "_Select" for folders, otherwise
  // "_Open". The underscore marks the mnemonic key.
  const char* accept = save                                                      ? "_Save"
                       : chooser.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                                 : "_Open";
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(chooser.title ? chooser.title->c_str() : nullptr, parent, chooser.action,
                                  "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
  // Limiting the chooser to local files keeps gtk_file_chooser_get_filename, used in the handler,
  // answering with a local path.
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, save);

  // An existing folder opens the chooser there. A bare name with no '/' is used only as the
  // suggested save name and is ignored for open. A save path is split into its folder, used only
  // if that folder exists, and its name. For open, a file path preselects that file. Example:
  // saving with "/tmp/report.csv" opens /tmp with "report.csv" filled in.
  if (chooser.default_path && !chooser.default_path->empty()) {
    const std::string& path = *chooser.default_path;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, path.c_str());
    } else if (path.find('/') == std::string::npos) {
      if (save) gtk_file_chooser_set_current_name(fc, path.c_str());
    } else if (save) {
      gchar* folder = g_path_get_dirname(path.c_str());
      gchar* name = g_path_get_basename(path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, folder);
      gtk_file_chooser_set_current_name(fc, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(fc, path.c_str());
    }
  }
  for (const auto& f : chooser.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension adds its own pattern, so a filter matches files with any of its extensions.
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }

  using Done = std::function<void(std::optional<std::string>)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        std::optional<std::string> chosen;
        // Only an accept that yields a filename gives a path. Cancel, closing the window, or an
        // accept without a filename all answer nullopt.
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            chosen = name;
            g_free(name);
          }
        }
        // Moved out before the disconnect deletes the heap copy, as in show_message_box.
        auto reply = std::move(*static_cast<Done*>(data));
        g_signal_handlers_disconnect_by_data(d, data);
        finish_dialog(GTK_WIDGET(d));
        reply(std::move(chosen));
      }),
      new Done(std::move(done)), +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
      GConnectFlags{});
  // Showing the dialog does not wait for it. The answer arrives later through the response
  // handler.
  gtk_widget_show(dialog);
}

}  // namespace quillock::shell
