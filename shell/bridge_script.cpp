#include "shell/bridge_script.h"

#include <cstdint>

#include <fmt/format.h>

#include "shell/origins.h"

namespace quillock::shell {
namespace {

// Replies arrive as one string: "o" and the JSON text of the value, or "e"
// and the error text, so that the page's promise rejects with the text
// itself rather than an Error object.
constexpr std::string_view kTemplate = R"js((() => {
  if (window.top !== window || location.protocol + '//' + location.host !== '@ORIGIN@') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const key = '@KEY@';
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const channels = new Map();
  let nextChannel = 1;
  const ipc = {
    invoke(cmd, args) {
      let body;
      try {
        body = stringify({ key, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      return post(body).then((reply) => {
        if (reply[0] === 'o') return parse(reply.slice(1));
        throw reply.slice(1);
      });
    },
    registerChannel(callback) {
      const id = nextChannel++;
      channels.set(id, callback);
      return id;
    },
  };
  Object.defineProperty(ipc, 'deliver', {
    value(id, message) {
      const callback = channels.get(id);
      if (callback) callback(message);
    },
  });
  Object.freeze(ipc);
  Object.defineProperty(window, '__QUILLOCK_IPC__', { value: ipc, enumerable: false });
})();
)js";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(kTemplate);
  replace_all(script, "@ORIGIN@", kAssetOrigin);
  replace_all(script, "@HANDLER@", kMessageHandlerName);
  replace_all(script, "@KEY@", key);
  return script;
}

std::string channel_delivery_script(std::uint64_t channel_id, std::string_view compact_json) {
  // JSON text is a valid script expression; U+2028/U+2029 are allowed in
  // script string literals since ES2019.
  return fmt::format("window.__QUILLOCK_IPC__ && window.__QUILLOCK_IPC__.deliver({}, {});", channel_id,
                     compact_json);
}

}  // namespace quillock::shell
