/*
 * Answers the page's autostart operations by looking the name up in a three-entry table and
 * calling its handler with the entry path and the responder. The path is computed again on every
 * call. Handlers turn the entry helpers' results into JSON answers: "true" or "false" for
 * is_enabled, "null" once enable or disable succeeds, and otherwise the helper's error text as a
 * rejection.
 */
#include "shell/facilities/autostart_facility.h"

#include "shell/bridge/operation_table.h"
#include "shell/facilities/autostart_entry.h"

namespace quillock::shell {
namespace {

// Each takes the entry's path.
void is_enabled(const std::string& entry, Responder reply) {
  auto enabled = autostart_is_enabled(entry);
  if (!enabled) return reply.reject(std::move(enabled.error()));
  reply.resolve(*enabled ? "true" : "false");
}

void answer(Result<void, std::string> done, Responder reply) {
  if (!done) return reply.reject(std::move(done.error()));
  reply.resolve("null");
}

// The running program's path is looked up first, so a failing /proc read rejects before
// autostart_enable is ever called.
void enable(const std::string& entry, Responder reply) {
  auto program = running_program_path();
  if (!program) return reply.reject(std::move(program.error()));
  answer(autostart_enable(entry, *program), std::move(reply));
}

void disable(const std::string& entry, Responder reply) {
  answer(autostart_disable(entry), std::move(reply));
}

using Handler = void (*)(const std::string& entry, Responder reply);
constexpr OperationTable<Handler, 3> kOperations({
    {"disable", &disable},
    {"enable", &enable},
    {"is_enabled", &is_enabled},
});

}  // namespace

std::span<const std::string_view> AutostartFacility::operations() const { return kOperations.names(); }

void AutostartFacility::call(std::string_view operation, const json::Value&, Responder reply) {
  // The entry's place is read from the environment on each call, as the
  // XDG rules intend.
  (*kOperations.find(operation))(autostart_entry_path(), std::move(reply));
}

}  // namespace quillock::shell
