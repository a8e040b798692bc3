#pragma once

#include <string>
#include <vector>

#include "core/base/result.h"
#include "shell/bridge/facility.h"

namespace quillock::shell {

// Ends the program (exit {code}: the event loop ends and the process exits
// with that code) or restarts it (restart: the same program file with the
// same arguments is started, then this one ends with code 0).
class ProcessFacility final : public Facility {
 public:
  explicit ProcessFacility(ShellHost& host) : host_(host) {}

  std::string_view name() const override { return "process"; }
  std::span<const std::string_view> operations() const override;
  void call(std::string_view operation, const json::Value& args, Responder reply) override;

 private:
  ShellHost& host_;
};

}  // namespace quillock::shell
