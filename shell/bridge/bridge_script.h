#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillock::shell {

// The name under which the bridge reaches the native side, and the script
// world that alone holds it: page script runs in the page's own world and
// can neither see that world's variables nor post to its handler.
inline constexpr std::string_view kMessageHandlerName = "quillock";
inline constexpr std::string_view kBridgeWorldName = "quillock-bridge";

// The two halves of the bridge, each run at document start in the program's
// own top-level page only (in a document of any other origin, or in a
// frame, they define nothing):
//
// page_bridge_script(), in the page's world, defines window.__QUILLOCK_IPC__
// (see ui/src/shell/core.js): invoke(cmd, args) returns a promise;
// registerChannel(callback) gives the id under which the native side sends
// events. It holds no key: a request leaves it as a DOM event on the
// document carrying the JSON text {"id", "cmd", "args"}, and its answer
// comes back as another, "<id> o<JSON value>" or "<id> e<error text>".
//
// isolated_bridge_script(key), in the bridge's world, takes those requests,
// adds the run's `key` (which lives only in its closure) and posts
// {"key", "cmd", "args"} to the handler, with that world's own JSON and DOM
// functions, which page script cannot replace.
std::string page_bridge_script();
std::string isolated_bridge_script(std::string_view key);

// The script that hands one channel message to the page.
std::string channel_delivery_script(std::uint64_t channel_id, std::string_view compact_json);

}  // namespace quillock::shell
