#pragma once

#include <span>
#include <string_view>

#include "shell/bridge/facility.h"

namespace quillock::shell {

// The shell's own application set: the program's name and version, as
// "app.name" and "app.version".
class AppFacility final : public Facility {
 public:
  explicit AppFacility(const ShellHost& host) : host_(host) {}

  std::string_view name() const override { return "app"; }
  std::span<const std::string_view> operations() const override;
  void call(std::string_view operation, const json::Value& args, Responder reply) override;

 private:
  const ShellHost& host_;
};

}  // namespace quillock::shell
