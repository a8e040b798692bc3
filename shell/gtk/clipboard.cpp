#include "shell/gtk/clipboard.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>

#include "core/base/secret.h"

namespace quillock::shell {
namespace {

enum TargetInfo : guint { kTextInfo = 1, kHintInfo = 2 };

constexpr char kHintContent[] = "secret";

void answer_request(GtkClipboard*, GtkSelectionData* data, guint info, gpointer held) {
  if (info == kHintInfo) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(kHintContent), sizeof kHintContent - 1);
    return;
  }
  const std::string& text = static_cast<SecretString*>(held)->str();
  // GTK declines a target that cannot carry the text (STRING for non-Latin-1).
  gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
}

// GTK lets go of our data: another owner took the clipboard or we replaced it.
void release_held(GtkClipboard*, gpointer held) { delete static_cast<SecretString*>(held); }

bool set_on_gtk_thread(std::string_view text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return false;

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordManagerHintTarget), 0, kHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto* held = new SecretString(std::string(text));
  // Releases the previous text, if it was ours, through release_held.
  const bool owned = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                 answer_request, release_held, held);
  gtk_target_table_free(targets, count);
  if (!owned) delete held;  // GTK calls neither callback when it fails
  return owned;
}

// One set_text handed from another thread to the main loop.
struct Request {
  explicit Request(std::string_view t) : text(std::string(t)) {}
  SecretString text;
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;  // GUARDED_BY(mutex)
  bool result = false;    // GUARDED_BY(mutex)

  void finish(bool ok) {
    std::lock_guard lock(mutex);
    if (finished) return;
    finished = true;
    result = ok;
    finished_cv.notify_all();
  }
};

gboolean run_request(gpointer data) {
  auto& request = **static_cast<std::shared_ptr<Request>*>(data);
  request.finish(set_on_gtk_thread(request.text.str()));
  return G_SOURCE_REMOVE;
}

// Also reached when the source goes without running; the waiter gets false.
void drop_request(gpointer data) {
  auto* request = static_cast<std::shared_ptr<Request>*>(data);
  (*request)->finish(false);
  delete request;
}

}  // namespace

GtkSystemClipboard::GtkSystemClipboard() : gtk_thread_(std::this_thread::get_id()) {}

bool GtkSystemClipboard::set_text(std::string_view text) {
  if (std::this_thread::get_id() == gtk_thread_) return set_on_gtk_thread(text);

  auto request = std::make_shared<Request>(text);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_request, new std::shared_ptr<Request>(request), drop_request);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);

  std::unique_lock lock(request->mutex);
  request->finished_cv.wait(lock, [&] { return request->finished; });
  return request->result;
}

}  // namespace quillock::shell
