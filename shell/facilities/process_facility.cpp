#include "shell/facilities/process_facility.h"

#include <glib.h>

#include "shell/facilities/autostart_entry.h"
#include "shell/facilities/operation_args.h"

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
  if (auto started = start_program(*program, arguments); !started)
    return reply.reject(std::move(started.error()));
  reply.resolve("null");
  host_.exit(0);
}

Result<void, std::string> start_program(const std::string& program,
                                        const std::vector<std::string>& arguments) {
  // The file to run first, then the arguments as the new process sees them.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts it through an intermediate
  // process, so the new instance is nobody's child to wait for.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    std::string text = std::string("cannot restart the program: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

}  // namespace quillock::shell
