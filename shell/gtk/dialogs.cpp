#include "shell/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace quillock::shell {
namespace {

// The boxes and choosers shown and not yet answered. Main thread only.
std::vector<GtkWidget*>& open_dialogs() {
  static std::vector<GtkWidget*> dialogs;
  return dialogs;
}

// Keeps `dialog` on the list until it is answered or destroyed.
void track(GtkWidget* dialog) {
  open_dialogs().push_back(dialog);
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget* d, gpointer) { std::erase(open_dialogs(), d); }), nullptr);
}

// A pattern that matches an extension in any letter case ("*.[cC][sS][vV]"):
// GTK 3's patterns are case-sensitive, and files named "EXPORT.CSV" exist.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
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
  std::erase(open_dialogs(), dialog);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  gtk_widget_hide(dialog);
  if (parent != nullptr) gtk_window_present(parent);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer d) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(d));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(dialog), g_object_unref);
}

const char* window_title(GtkWindow* parent) {
  const char* title = parent != nullptr ? gtk_window_get_title(parent) : nullptr;
  return title != nullptr ? title : "";
}

GtkMessageType gtk_kind(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::kError:
      return GTK_MESSAGE_ERROR;
    case MessageKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

GtkButtonsType gtk_buttons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOkCancel:
      return GTK_BUTTONS_OK_CANCEL;
    case MessageButtons::kYesNo:
      return GTK_BUTTONS_YES_NO;
    case MessageButtons::kOk:
      break;
  }
  return GTK_BUTTONS_OK;
}

GtkFileChooserAction gtk_action(ChooserAction action) {
  switch (action) {
    case ChooserAction::kSave:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case ChooserAction::kSelectFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case ChooserAction::kOpen:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

void show_message_box(GtkWindow* parent, const MessageBox& box, std::function<void(std::string)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      gtk_kind(box.kind), gtk_buttons(box.buttons), "%s", box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title ? box.title->c_str() : window_title(parent));
  if (box.buttons != MessageButtons::kYesNo)
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  const GtkButtonsType buttons = gtk_buttons(box.buttons);
  auto* pending = new std::function<void(std::string)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* callback = static_cast<std::function<void(std::string)>*>(data);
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
            answer = kind == GTK_BUTTONS_YES_NO ? "No" : kind == GTK_BUTTONS_OK_CANCEL ? "Cancel" : "Ok";
        }
        // Disconnecting frees `callback`; take it out first.
        auto reply = std::move(*callback);
        // One answer only, even should the hidden box emit another.
        g_signal_handlers_disconnect_by_data(d, data);
        finish_dialog(GTK_WIDGET(d));
        reply(std::move(answer));
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(std::string)>*>(data); },
      GConnectFlags{});
  g_object_set_data(G_OBJECT(dialog), "buttons", GINT_TO_POINTER(static_cast<int>(buttons)));
  track(dialog);
  gtk_widget_show(dialog);
}

void show_file_chooser(GtkWindow* parent, const FileChooser& chooser,
                       std::function<void(std::optional<std::string>)> done) {
  const bool save = chooser.action == ChooserAction::kSave;
  const char* accept = save ? "_Save" : chooser.action == ChooserAction::kSelectFolder ? "_Select" : "_Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(chooser.title ? chooser.title->c_str() : nullptr, parent,
                                                  gtk_action(chooser.action), "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, save);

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
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }

  using Done = std::function<void(std::optional<std::string>)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            chosen = name;
            g_free(name);
          }
        }
        auto reply = std::move(*static_cast<Done*>(data));
        g_signal_handlers_disconnect_by_data(d, data);
        finish_dialog(GTK_WIDGET(d));
        reply(std::move(chosen));
      }),
      new Done(std::move(done)), +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
      GConnectFlags{});
  track(dialog);
  gtk_widget_show(dialog);
}

void close_open_dialogs() {
  // Answering one takes it off the list.
  const std::vector<GtkWidget*> dialogs = open_dialogs();
  for (GtkWidget* dialog : dialogs) {
    // A box that GTK runs on top of it, in a loop of its own, is cancelled
    // first: the loop then ends without the chooser acting on its answer.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) g_object_ref(w->data);
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_DIALOG(w->data) && gtk_window_get_transient_for(GTK_WINDOW(w->data)) == GTK_WINDOW(dialog)) {
        gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
      }
    }
    g_list_free_full(windows, g_object_unref);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  }
}

}  // namespace quillock::shell
