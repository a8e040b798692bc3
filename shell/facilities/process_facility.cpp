#include "shell/facilities/process_facility.h"

#include "shell/bridge/operation_args.h"
#include "shell/facilities/autostart_entry.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

constexpr std::string_view kOperations[] = {"exit", "restart"};

Result<int, std::string> exit_code(const json::Value& args) {
  OperationArgs in("process.exit", args);
  auto code = in->optional_i32("code");
  if (!code) return std::unexpected(std::move(code.error()));
  return code->value_or(0);
}

}  // namespace

std::span<const std::string_view> ProcessFacility::operations() const { return kOperations; }

void ProcessFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  if (operation == "exit") {
    auto code = exit_code(args);
    if (!code) return reply.reject(std::move(code.error()));
    reply.resolve("null");
    return host_.exit(*code);
  }
  // The file that runs now, not argv[0], which may be relative or a name
  // found through PATH.
  auto program = running_program_path();
  if (!program) return reply.reject(std::move(program.error()));
  const auto given = host_.arguments();
  std::vector<std::string> arguments(given.begin(), given.end());
  if (arguments.empty()) arguments.push_back(*program);
  if (auto started = start_detached(*program, arguments); !started)
    return reply.reject(std::move(started.error()));
  reply.resolve("null");
  host_.exit(0);
}

}  // namespace quillock::shell
