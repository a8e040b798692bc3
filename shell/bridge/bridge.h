#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/json/value.h"
#include "shell/bridge/capability.h"
#include "shell/bridge/facility.h"

namespace quillock::shell {

// Where the bridge sends a command (the shell, then the program's handler):
// runs the command `name` with `args` and answers through `reply`, on the
// main thread. False when the name is not one of the program's commands; the
// reply is then untouched and the bridge answers.
using CommandRoute = std::function<bool(std::string_view name, json::Value& args, Responder& reply)>;

// The text every refused request (wrong key, wrong origin, malformed) gets.
inline constexpr std::string_view kRefusedText = "request refused";

// Every operation the capability names must be one that a facility of
// `facilities` lists; else the start-up error text naming the first that is
// not, for the program to end with.
Result<void, std::string> check_capability_served(const Capability& capability,
                                                  std::span<const std::unique_ptr<Facility>> facilities);

// Routes the page's requests (doc/bridge-protocol.md): checks where a request comes from and its
// key, then hands "<facility>.<operation>" names to the facility (when the
// capability admits them) and every other name to the command handler.
// Engine-independent; main thread only.
class Bridge {
 public:
  Bridge(std::string key, Capability capability, CommandRoute handler);

  // REQUIRES: no facility of the same name yet; the facility outlives the bridge.
  void add_facility(Facility& facility);

  // One request as the page's bridge script posted it: the JSON text
  // {"key": .., "cmd": .., "args": ..}. `document_uri` is the address of the
  // document that sent it, as the engine knows it. The text is wiped once
  // read; arguments are never logged.
  void handle(std::string& message, std::string_view document_uri, Responder reply);

 private:
  void call_facility(std::string_view name, json::Value& args, Responder reply);

  std::string key_;
  Capability capability_;
  CommandRoute handler_;
  std::map<std::string, Facility*, std::less<>> facilities_;
};

}  // namespace quillock::shell
