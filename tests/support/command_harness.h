#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/clipboard/clipboard.h"
#include "core/commands/dispatch.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/json/reader.h"
#include "core/state/app_state.h"
#include "tests/support/memory_clipboard.h"
#include "tests/support/temp_dir.h"

namespace quillock::test_support {

// One program's worth of state, driven the way the page drives it: a
// command name and a JSON text in, the reply out as "ok <json>" or
// "error <text>" (or "unknown <text>" when the dispatcher declines).
class CommandHarness {
 public:
  explicit CommandHarness(std::filesystem::path config_base, std::int64_t now = 1700000000)
      : clock_(now),
        folder_(std::move(config_base)),
        system_clipboard_(std::make_shared<MemoryClipboard>()),
        clipboard_(system_clipboard_),
        ctx_{state_, clock_, folder_, clipboard_} {}

  std::string call(std::string_view name, std::string_view args_json = "{}") {
    auto body = json::parse(args_json);
    if (!body) return "bad test input: " + body.error().to_string();
    return render(name, dispatch_command(ctx_, name, CommandBody(std::move(*body))));
  }
  std::string call_bytes(std::string_view name) {
    return render(name, dispatch_command(ctx_, name, CommandBody(RawBytes{{1, 2, 3}})));
  }

  AppState& state() { return state_; }
  FixedClock& clock() { return clock_; }
  MemoryClipboard& clipboard() { return *system_clipboard_; }

 private:
  static std::string render(std::string_view name, const std::optional<Reply>& reply) {
    if (!reply) return "unknown " + command_not_found(name);
    if (*reply) return "ok " + **reply;
    return "error " + reply->error();
  }

  AppState state_;
  FixedClock clock_;
  FixedConfigFolder folder_;
  std::shared_ptr<MemoryClipboard> system_clipboard_;
  ClipboardState clipboard_;
  CommandContext ctx_;
};

}  // namespace quillock::test_support
