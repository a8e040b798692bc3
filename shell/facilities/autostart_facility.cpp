#include "shell/facilities/autostart_facility.h"

#include "shell/facilities/autostart_entry.h"

namespace quillock::shell {
namespace {
constexpr std::string_view kOperations[] = {"is_enabled", "enable", "disable"};
}  // namespace

std::span<const std::string_view> AutostartFacility::operations() const { return kOperations; }

void AutostartFacility::call(std::string_view operation, const json::Value&, Responder reply) {
  // The entry's place is read from the environment on each call, as the
  // XDG rules intend.
  const std::string entry = autostart_entry_path();
  if (operation == "is_enabled") {
    auto enabled = autostart_is_enabled(entry);
    if (!enabled) return reply.reject(std::move(enabled.error()));
    return reply.resolve(*enabled ? "true" : "false");
  }
  Result<void, std::string> done;
  if (operation == "enable") {
    auto program = running_program_path();
    if (!program) return reply.reject(std::move(program.error()));
    done = autostart_enable(entry, *program);
  } else {
    done = autostart_disable(entry);
  }
  if (!done) return reply.reject(std::move(done.error()));
  reply.resolve("null");
}

}  // namespace quillock::shell
