#pragma once

#include "shell/bridge/facility.h"

namespace quillock::shell {

// Start at login: is_enabled, enable, disable, through the XDG autostart
// entry of autostart_entry.h. The entry starts this program with no
// arguments.
class AutostartFacility final : public Facility {
 public:
  std::string_view name() const override { return "autostart"; }
  std::span<const std::string_view> operations() const override;
  void call(std::string_view operation, const json::Value& args, Responder reply) override;
};

}  // namespace quillock::shell
