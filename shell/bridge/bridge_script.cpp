/*
 * Builds the two document-start scripts of the bridge and the script that hands a channel message
 * to the page. Each template is a raw string whose @NAME@ placeholders fill() replaces with the
 * asset origin, the handler name, the two event names and the run's key. The page half has no
 * @KEY@ placeholder, so no key enters it. The page half dispatches a request event carrying JSON
 * with a numeric id and keeps a settle function per id. The isolated half catches that event,
 * posts to the native handler and answers with a reply event the page half matches by id.
 */
#include "shell/bridge/bridge_script.h"

#include <cstdint>

#include <fmt/format.h>

#include "shell/bridge/origins.h"

namespace quillock::shell {
namespace {

// The events between the two worlds and the replies' form:
// doc/bridge-protocol.md. Both halves keep the built-ins they use from
// before any page script runs.
constexpr std::string_view kPageTemplate = R"js((() => {
  if (window.top !== window || location.protocol + '//' + location.host !== '@ORIGIN@') return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map();
  const channels = new Map();
  let nextRequest = 1;
  let nextChannel = 1;
  listen.call(doc, '@REPLY@', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const space = text.indexOf(' ');
    const id = Number(text.slice(0, space));
    const settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    settle(text.slice(space + 1));
  });
  const ipc = {
    invoke(cmd, args) {
      const id = nextRequest++;
      let body;
      try {
        body = stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      return new Promise((resolve, reject) => {
        pending.set(id, (reply) => {
          if (reply[0] === 'o') resolve(parse(reply.slice(1)));
          else reject(reply.slice(1));
        });
        dispatch.call(doc, new Custom('@REQUEST@', { detail: body }));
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

// The isolated half reads only id, cmd and args from the request and builds a new body with its
// own key, so a "key" field the page adds is dropped. A text that is not JSON, or that has no
// numeric id, gets no answer at all. The handler's reply is passed on as it is, so it must already
// begin with 'o' or 'e'. Only a rejection of post() gets an 'e' added here.
constexpr std::string_view kIsolatedTemplate = R"js((() => {
  if (window.top !== window || location.protocol + '//' + location.host !== '@ORIGIN@') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const key = '@KEY@';
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const answer = (id, reply) => dispatch.call(doc, new Custom('@REPLY@', { detail: id + ' ' + reply }));
  doc.addEventListener('@REQUEST@', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let request;
    try {
      request = parse(text);
    } catch (e) {
      return;
    }
    if (request === null || typeof request !== 'object' || typeof request.id !== 'number') return;
    const id = request.id;
    const body = stringify({ key, cmd: String(request.cmd), args: request.args === undefined ? {} : request.args });
    post(body).then((reply) => answer(id, String(reply)), (e) => answer(id, 'e' + String(e)));
  });
})();
)js";

// Names shared by both halves. A request carries the JSON body, and a reply carries "<id> "
// followed by 'o' or 'e' and the text. For example, "7 o{\"a\":1}" resolves request 7 with {a: 1},
// because the page half splits the text at the first space.
constexpr std::string_view kRequestEvent = "quillock-bridge-request";
constexpr std::string_view kReplyEvent = "quillock-bridge-reply";

// The next search starts just past the inserted text, so a replacement that itself contains `from`
// is not scanned again and the loop ends. For example, replacing "@KEY@" with "x@KEY@" in "@KEY@"
// yields "x@KEY@" once.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The key is substituted last, so placeholder-like text inside a key is left as it is rather than
// being filled in turn.
std::string fill(std::string_view script_template, std::string_view key) {
  std::string script(script_template);
  replace_all(script, "@ORIGIN@", kAssetOrigin);
  replace_all(script, "@HANDLER@", kMessageHandlerName);
  replace_all(script, "@REQUEST@", kRequestEvent);
  replace_all(script, "@REPLY@", kReplyEvent);
  replace_all(script, "@KEY@", key);
  return script;
}

}  // namespace

// The empty key finds no @KEY@ in this template and changes nothing.
std::string page_bridge_script() { return fill(kPageTemplate, ""); }

std::string isolated_bridge_script(std::string_view key) { return fill(kIsolatedTemplate, key); }

// The && guard makes the script do nothing in a document where the page half defined nothing.
// deliver() ignores an id that no registerChannel call handed out.
std::string channel_delivery_script(std::uint64_t channel_id, std::string_view compact_json) {
  // JSON text is a valid script expression; U+2028/U+2029 are allowed in
  // script string literals since ES2019.
  return fmt::format("window.__QUILLOCK_IPC__ && window.__QUILLOCK_IPC__.deliver({}, {});", channel_id,
                     compact_json);
}

}  // namespace quillock::shell
