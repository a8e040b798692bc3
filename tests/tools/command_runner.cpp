// quillock-command-runner: one program state driven over standard input and
// output, for tests that exercise the commands as the page does.
//
// Each input line is one request:
//   {"cmd": NAME, "args": VALUE}             the arguments as a JSON value
//   {"cmd": NAME, "args": "TEXT", "bytes": true}   a raw body of TEXT's bytes
// and gets one output line:
//   {"ok":true,"value":JSON}  or  {"ok":false,"error":TEXT}
// An unknown name is answered "Command NAME not found". The settings are
// loaded at start from $XDG_CONFIG_HOME (else ~/.config), as the desktop
// program's setup hook does; the clipboard lives in memory.

#include <iostream>
#include <memory>
#include <string>

#include "core/clipboard/clipboard.h"
#include "core/commands/dispatch.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/state/app_state.h"
#include "core/state/setup_hook.h"
#include "tests/support/memory_clipboard.h"

namespace {

using namespace quillock;

std::string error_line(std::string_view text) {
  std::string out = R"({"ok":false,"error":)";
  json::write_string(out, text);
  out += '}';
  return out;
}

std::string answer(CommandContext& ctx, std::string_view line) {
  auto request = json::parse(line);
  if (!request) return error_line("bad request: " + request.error().to_string());
  const json::Value* cmd = request->find("cmd");
  if (cmd == nullptr || !cmd->is_string()) return error_line("bad request: no \"cmd\" text");
  // Arguments carry passwords: what is not handed to the dispatcher (which
  // wipes its body) is wiped here.
  struct WipeOnExit {
    json::Value& value;
    ~WipeOnExit() { json::wipe_strings(value); }
  } wipe_request{*request};
  const json::Value* args = request->find("args");
  const json::Value* bytes = request->find("bytes");
  CommandBody body = json::Value(json::Object{});
  if (bytes != nullptr && bytes->is_bool() && bytes->as_bool()) {
    RawBytes raw;
    if (args != nullptr && args->is_string())
      raw.bytes.assign(args->as_string().begin(), args->as_string().end());
    body = std::move(raw);
  } else if (args != nullptr) {
    body = std::move(request->as_object().find("args")->second);
  }
  const std::string& name = cmd->as_string();
  auto reply = dispatch_command(ctx, name, std::move(body));
  if (!reply) return error_line(command_not_found(name));
  if (!*reply) return error_line(reply->error());
  return R"({"ok":true,"value":)" + **reply + "}";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  AppState state;
  XdgConfigFolder folder;
  SystemClock clock;
  ClipboardState clipboard(std::make_shared<quillock::test_support::MemoryClipboard>());
  setup_hook(state, folder);
  CommandContext ctx{state, clock, folder, clipboard};

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << answer(ctx, line) << '\n' << std::flush;
    wipe(line);
  }
  return 0;
}
