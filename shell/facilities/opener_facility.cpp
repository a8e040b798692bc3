#include "shell/facilities/opener_facility.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "shell/facilities/operation_args.h"
#include "shell/facilities/url_policy.h"

namespace quillock::shell {
namespace {

constexpr std::string_view kOperations[] = {"open_url", "reveal_item_in_dir"};

// Runs after the page's own handlers (bubbling, on document), so a link the
// page handles itself (defaultPrevented) is left alone.
constexpr std::string_view kPageScript = R"js((() => {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest('a[href]') : null;
    if (!link || typeof link.href !== 'string') return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.__QUILLOCK_IPC__.invoke('opener.open_url', { url: link.href }).catch(() => {});
  });
})();
)js";

std::string take_error(GError* error, std::string_view what) {
  std::string text = fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown error");
  g_clear_error(&error);
  return text;
}

Result<void, std::string> launch_default(const char* uri, std::string_view what) {
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context = display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error);
  if (context != nullptr) g_object_unref(context);
  if (!ok) return std::unexpected(take_error(error, what));
  return {};
}

// Falls back to opening the folder that holds the item.
void open_containing_folder(const std::string& path, Responder& reply) {
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  g_free(folder);
  if (uri == nullptr) return reply.reject(fmt::format("cannot show {}: not a valid file name", path));
  auto opened = launch_default(uri, "cannot open the folder");
  g_free(uri);
  if (!opened) return reply.reject(std::move(opened.error()));
  reply.resolve("null");
}

struct RevealRequest {
  std::string path;
  std::string uri;
  Responder reply;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (answer != nullptr) {
    g_variant_unref(answer);
    return request->reply.resolve("null");
  }
  open_containing_folder(request->path, request->reply);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) return open_containing_folder(request->path, request->reply);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request->uri.c_str());
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items, request.release());
  g_object_unref(bus);
}

void reveal(const OperationArgs& in, Responder reply) {
  auto path = in->text("path");
  if (!path) return reply.reject(std::move(path.error()));
  if (path->find('\0') != std::string::npos) return reply.reject("path contains a NUL byte");
  if (!path->starts_with('/'))
    return reply.reject(fmt::format("cannot show {}: the path is not absolute", *path));
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    return reply.reject(fmt::format("cannot show {}: {}", *path, os_error_text(errno)));
  }
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  if (uri == nullptr) return reply.reject(fmt::format("cannot show {}: not a valid file name", *path));
  auto* request = new RevealRequest{*path, uri, std::move(reply)};
  g_free(uri);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, request);
}

}  // namespace

std::span<const std::string_view> OpenerFacility::operations() const { return kOperations; }

std::string_view OpenerFacility::page_script() const { return kPageScript; }

void OpenerFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  OperationArgs in("opener." + std::string(operation), args);
  if (operation == "reveal_item_in_dir") return reveal(in, std::move(reply));
  auto url = in->text("url");
  if (!url) return reply.reject(std::move(url.error()));
  if (auto allowed = check_url_allowed(*url); !allowed) return reply.reject(std::move(allowed.error()));
  // GIO's text names the handler or scheme, not the whole URL.
  if (auto opened = launch_default(url->c_str(), "cannot open the link"); !opened) {
    return reply.reject(std::move(opened.error()));
  }
  reply.resolve("null");
}

}  // namespace quillock::shell
