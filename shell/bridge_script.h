#pragma once

#include <string>
#include <string_view>

namespace quillock::shell {

// The name under which the page's script reaches the native side.
inline constexpr std::string_view kMessageHandlerName = "quillock";

// The initialisation script that defines window.__QUILLOCK_IPC__ (see
// ui/src/shell/core.js) in the program's own top-level page: invoke(cmd,
// args) posts {"key", "cmd", "args"} and returns a promise; registerChannel
// (callback) gives the id under which the native side sends events. The
// run's `key` lives only inside the script's closure. In a document of any
// other origin, or in a frame, the script defines nothing.
std::string bridge_script(std::string_view key);

// The script that hands one channel message to the page.
std::string channel_delivery_script(std::uint64_t channel_id, std::string_view compact_json);

}  // namespace quillock::shell
