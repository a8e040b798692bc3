#pragma once

#include <string>
#include <vector>

#include "core/base/result.h"
#include "shell/facility.h"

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

// Starts `program` with `arguments` (the first is the program's name as it
// was started) as a process of its own, not a child this one must wait for,
// with the same environment, working folder and standard streams.
Result<void, std::string> start_program(const std::string& program,
                                        const std::vector<std::string>& arguments);

}  // namespace quillock::shell
