/*
 * Serves the page's "process" operations. call picks one of two handlers from a fixed table and
 * hands it the host, the arguments and the responder. exit and restart both resolve the reply
 * before calling host.exit. restart first starts a detached copy of the running program file and
 * ends this one with code 0 only after that start succeeded.
 */
#include "shell/facilities/process_facility.h"

#include "shell/bridge/operation_args.h"
#include "shell/bridge/operation_table.h"
#include "shell/facilities/autostart_entry.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

Result<int, std::string> exit_code(const json::Value& args) {
  OperationArgs in("process.exit", args);
  auto code = in->optional_i32("code");
  if (!code) return std::unexpected(std::move(code.error()));
  // Without "code" the exit code is 0.
  return code->value_or(0);
}

void exit_program(ShellHost& host, const json::Value& args, Responder reply) {
  auto code = exit_code(args);
  if (!code) return reply.reject(std::move(code.error()));
  // The page's call is answered first; ending the program is the last step.
  reply.resolve("null");
  host.exit(*code);
}

void restart_program(ShellHost& host, const json::Value&, Responder reply) {
  // The file that runs now, not argv[0], which may be relative or a name
  // found through PATH.
  auto program = running_program_path();
  if (!program) return reply.reject(std::move(program.error()));
  const auto given = host.arguments();
  std::vector<std::string> arguments(given.begin(), given.end());
  // Given arguments are kept as they are, including their first entry. Only an empty list gets the
  // program path as its sole argument, so the new process never starts with no arguments.
  if (arguments.empty()) arguments.push_back(*program);
  if (auto started = start_detached(*program, arguments); !started) {
    // If the start fails, the page gets the error and this program keeps running.
    return reply.reject(std::move(started.error()));
  }
  reply.resolve("null");
  host.exit(0);
}

using Handler = void (*)(ShellHost& host, const json::Value& args, Responder reply);
constexpr OperationTable<Handler, 2> kOperations({
    {"exit", &exit_program},
    {"restart", &restart_program},
});

}  // namespace

std::span<const std::string_view> ProcessFacility::operations() const { return kOperations.names(); }

void ProcessFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  (*kOperations.find(operation))(host_, args, std::move(reply));
}

}  // namespace quillock::shell
