/*
 * Wraps the GLib and GIO calls the facilities need: launching a URI's default handler, revealing a
 * file through the desktop's FileManager1 D-Bus service, spawning a detached process, UTF-8 checks
 * and recursive folder creation. Revealing runs asynchronously in two steps, getting the session
 * bus and then calling ShowItems. One heap-allocated RevealRequest carries the path and reply
 * through both callbacks. A failure at either step falls back to opening the containing folder, so
 * the reply is answered on every path.
 */
#include "shell/gtk/glib_calls.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/logging.h"

namespace quillock::shell {
namespace {

// GIO's text of `error`, which it frees.
std::string take_message(GError* error) {
  // Falls back to "unknown error" when GIO gave no GError; the error is freed either way.
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

std::string take_error(GError* error, std::string_view what) {
  std::string text = fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown error");
  g_clear_error(&error);
  return text;
}

}  // namespace

Result<void, std::string> open_with_default_handler(const char* uri, std::string_view what) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a display no launch context is made, and the null context is passed on as it is.
  GdkAppLaunchContext* context = display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error);
  if (context != nullptr) g_object_unref(context);
  if (!ok) return std::unexpected(take_error(error, what));
  return {};
}

namespace {

// Falls back to opening the folder that holds the item.
void open_containing_folder(const std::string& path, Responder& reply) {
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  g_free(folder);
  if (uri == nullptr) return reply.reject(fmt::format("cannot show {}: not a valid file name", path));
  auto opened = open_with_default_handler(uri, "cannot open the folder");
  g_free(uri);
  if (!opened) return reply.reject(std::move(opened.error()));
  reply.resolve("null");
}

// Owned by whichever callback is pending: each one adopts it into a unique_ptr and releases it
// only to hand it to the next call.
struct RevealRequest {
  std::string path;
  std::string uri;
  Responder reply;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer != nullptr) {
    g_variant_unref(answer);
    return request->reply.resolve("null");
  }
  log().info("the file manager did not show the item ({}); opening its folder instead", take_message(error));
  open_containing_folder(request->path, request->reply);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    log().info("no session bus to ask the file manager ({}); opening the item's folder instead",
               take_message(error));
    return open_containing_folder(request->path, request->reply);
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  // ShowItems takes a list of URIs and a startup id, here one URI and an empty id; the call gives
  // up after 5000 ms.
  g_variant_builder_add(&uris, "s", request->uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, request.release());
  g_object_unref(bus);
}

}  // namespace

void reveal_in_file_manager(const std::string& path, Responder reply) {
  // g_filename_to_uri accepts only absolute paths, so a relative one is rejected here before any
  // D-Bus traffic.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return reply.reject(fmt::format("cannot show {}: not a valid file name", path));
  auto* request = new RevealRequest{path, uri, std::move(reply)};
  g_free(uri);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, request);
}

Result<void, std::string> start_detached(const std::string& program,
                                         const std::vector<std::string>& arguments) {
  // The file to run first, then the arguments as the new process sees them.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through an intermediate
  // process, so the new instance is nobody's child to wait for.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_CHILD_INHERITS_STDIN);
  // G_SPAWN_FILE_AND_ARGV_ZERO makes argv[0] the file to run and argv[1] onward the new process's
  // own argv, so its argv[0] is the first entry of `arguments`.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    std::string text = std::string("cannot restart the program: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

bool is_valid_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string valid_utf8_name(const char* name) {
  // The -1 length reads `name` up to its terminating NUL.
  gchar* valid = g_utf8_make_valid(name, -1);
  std::string out = valid;
  g_free(valid);
  return out;
}

int make_folder_with_parents(const std::string& folder, int mode) {
  return g_mkdir_with_parents(folder.c_str(), mode);
}

}  // namespace quillock::shell
