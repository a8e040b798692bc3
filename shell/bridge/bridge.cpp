/*
 * Checks and routes the page's bridge requests. A request is parsed and its text wiped, and it is
 * admitted only from an asset document that carries the matching key and a string command. Dotted
 * commands pass the capability check and go to a registered facility; all other commands go to the
 * command handler. check_capability_served splits names the same way when the program starts.
 */
#include "shell/bridge/bridge.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/secret.h"
#include "core/json/reader.h"
#include "shell/bridge/origins.h"

namespace quillock::shell {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the time taken does not show
  // how much of the key matched. The lengths are compared first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Result<void, std::string> check_capability_served(const Capability& capability,
                                                  std::span<const std::unique_ptr<Facility>> facilities) {
  for (const std::string& name : capability.operations()) {
    const std::size_t dot = name.find('.');
    const std::string_view facility_name = std::string_view(name).substr(0, dot);
    // A name without a dot is looked up as the whole name with an empty operation.
    const std::string_view operation = dot == std::string::npos ? "" : std::string_view(name).substr(dot + 1);
    const bool served = std::ranges::any_of(facilities, [&](const std::unique_ptr<Facility>& f) {
      return f->name() == facility_name &&
             std::ranges::find(f->operations(), operation) != f->operations().end();
    });
    if (!served) {
      return std::unexpected(fmt::format("the capability of window `{}` names `{}`, which no facility offers",
                                         capability.window(), name));
    }
  }
  return {};
}

Bridge::Bridge(std::string key, Capability capability, CommandRoute handler)
    : key_(std::move(key)), capability_(std::move(capability)), handler_(std::move(handler)) {}

void Bridge::add_facility(Facility& facility) {
  auto [it, inserted] = facilities_.emplace(std::string(facility.name()), &facility);
  // A duplicate name ends the process instead of replacing the earlier facility.
  if (!inserted) std::abort();
}

void Bridge::handle(std::string& message, std::string_view document_uri, Responder reply) {
  auto parsed = json::parse(message);
  wipe(message);
  message.clear();
  if (!parsed) {
    reply.reject(std::string(kRefusedText));
    return;
  }
  json::Value request = std::move(*parsed);
  const json::Value* key = request.find("key");
  const json::Value* cmd = request.find("cmd");
  // Every refusal gets the same text, so a wrong key and a wrong origin cannot be told apart.
  const bool trusted = is_asset_uri(document_uri) && key != nullptr && key->is_string() &&
                       same_key(key->as_string(), key_) && cmd != nullptr && cmd->is_string();
  if (!trusted) {
    json::wipe_strings(request);
    reply.reject(std::string(kRefusedText));
    return;
  }
  // The command is copied out before the request is wiped, because the command string lives inside
  // the request.
  const std::string name = cmd->as_string();
  json::Value args;
  if (request.is_object()) {
    auto& members = request.as_object();
    // args is moved out so that it survives the wipe of the rest of the request; when args is
    // absent it stays a default value.
    if (auto it = members.find("args"); it != members.end()) args = std::move(it->second);
  }
  json::wipe_strings(request);

  if (name.find('.') != std::string::npos) {
    call_facility(name, args, std::move(reply));
    json::wipe_strings(args);
    return;
  }
  if (!handler_(name, args, reply)) {
    json::wipe_strings(args);
    reply.reject(fmt::format("Command {} not found", name));
  }
}

void Bridge::call_facility(std::string_view name, json::Value& args, Responder reply) {
  if (!capability_.admits(name)) {
    reply.reject(not_allowed_text(name, capability_.window()));
    return;
  }
  const std::size_t dot = name.find('.');
  const std::string_view facility_name = name.substr(0, dot);
  const std::string_view operation = name.substr(dot + 1);
  auto it = facilities_.find(facility_name);
  if (it == facilities_.end() ||
      std::ranges::find(it->second->operations(), operation) == it->second->operations().end()) {
    reply.reject(fmt::format("operation `{}` is not available", name));
    return;
  }
  // A facility always receives an object. For example, args given as [1,2], or left out, become
  // {}.
  if (!args.is_object()) args = json::Object{};
  it->second->call(operation, args, std::move(reply));
}

}  // namespace quillock::shell
