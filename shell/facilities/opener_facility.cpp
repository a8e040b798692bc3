/*
 * Serves the page's "opener" operations. call looks up a handler by name in a fixed two-entry
 * table and passes it the arguments, wrapped under the name "opener.<operation>", together with
 * the responder. open_url checks the URL against the allowed schemes before handing it to GIO's
 * default handler. reveal checks that the path exists before passing it and the responder on to
 * the file-manager call, which answers the page itself. The script from page_script routes
 * qualifying link clicks to open_url.
 */
#include "shell/facilities/opener_facility.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "shell/bridge/operation_args.h"
#include "shell/bridge/operation_table.h"
#include "shell/facilities/url_policy.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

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

void reveal(const OperationArgs& in, Responder reply) {
  // Any failure to read the argument becomes the rejection unchanged.
  auto path = in->text("path");
  if (!path) return reply.reject(std::move(path.error()));
  // c_str() below would cut the path at the NUL, so stat would check a different path than the one
  // named.
  if (path->find('\0') != std::string::npos) return reply.reject("path contains a NUL byte");
  // A relative path is refused rather than resolved against the shell's working folder.
  if (!path->starts_with('/'))
    return reply.reject(fmt::format("cannot show {}: the path is not absolute", *path));
  struct stat st {};
  // The path must exist before any handoff; a failed stat rejects with errno's OS text.
  if (::stat(path->c_str(), &st) != 0) {
    return reply.reject(fmt::format("cannot show {}: {}", *path, os_error_text(errno)));
  }
  // The responder moves on, and reveal_in_file_manager answers it.
  reveal_in_file_manager(*path, std::move(reply));
}

void open_url(const OperationArgs& in, Responder reply) {
  auto url = in->text("url");
  if (!url) return reply.reject(std::move(url.error()));
  if (auto allowed = check_url_allowed(*url); !allowed) return reply.reject(std::move(allowed.error()));
  // GIO's text names the handler or scheme, not the whole URL.
  if (auto opened = open_with_default_handler(url->c_str(), "cannot open the link"); !opened) {
    return reply.reject(std::move(opened.error()));
  }
  // "null" is the JSON text of the answer.
  reply.resolve("null");
}

using Handler = void (*)(const OperationArgs& in, Responder reply);
// The operation names the page may call, mapped to their handlers; operations() lists these same
// names.
constexpr OperationTable<Handler, 2> kOperations({
    {"open_url", &open_url},
    {"reveal_item_in_dir", &reveal},
});

}  // namespace

std::span<const std::string_view> OpenerFacility::operations() const { return kOperations.names(); }

std::string_view OpenerFacility::page_script() const { return kPageScript; }

void OpenerFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  // The table's result is used without a check, so operation must be one of the names operations()
  // lists.
  OperationArgs in("opener." + std::string(operation), args);
  (*kOperations.find(operation))(in, std::move(reply));
}

}  // namespace quillock::shell
