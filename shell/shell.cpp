/*
 * Builds the application around an Engine. The constructor makes a random request key, reads the
 * command line and folders, and registers AppFacility ahead of any added facility. build() checks
 * the capability against the facilities, connects the engine, creates the Bridge, and collects the
 * page scripts and their hashes into a content policy. run() posts the window's opening to the
 * engine's loop and blocks there; build() must succeed first, because run() uses context_ and
 * bridge_. Work requested from any thread (exit, restart, channel messages) is posted to the
 * engine, so it runs on the main thread.
 */
#include "shell/shell.h"

#include <openssl/rand.h>

#include <cstdlib>

#include <fmt/format.h>

#include "shell/bridge/app_folders.h"
#include "shell/bridge/bridge_script.h"
#include "shell/bridge/content_policy.h"
#include "shell/bridge/origins.h"
#include "shell/facilities/app_facility.h"
#include "shell/gtk/debug_environment.h"

namespace quillock::shell {
namespace {

// 32 bytes from the CSPRNG, as hex.
std::string make_key() {
  unsigned char bytes[32];
  // Without a key the run cannot go on, so a random-generator failure ends the process.
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  std::string key;
  // Two lowercase hex digits per byte, so 64 characters; byte 0x0a gives "0a".
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

}  // namespace

// Page channels: messages go to the main thread in the order they were sent.
class Shell::Channels final : public ChannelSink {
 public:
  explicit Channels(Engine& engine) : engine_(engine) {}
  void send(std::uint64_t channel_id, std::string compact_json) override {
    // Posting keeps messages in send order on the main thread. `this` is captured raw; Channels is
    // owned through the Shell, which lives until the process ends.
    engine_.post(
        [this, channel_id, json = std::move(compact_json)] { engine_.deliver_to_channel(channel_id, json); });
  }

 private:
  Engine& engine_;
};

Shell::Shell(AppIdentity identity, std::unique_ptr<Engine> engine)
    : identity_(identity),
      engine_(std::move(engine)),
      key_(make_key()),
      arguments_(command_line()),
      folders_(shell_folders_from_environment()),
      channels_(std::make_shared<Channels>(*engine_)) {
  facilities_.push_back(std::make_unique<AppFacility>(*this));
  // Read from the command line once; passed to the engine when the window opens.
  automation_ = wants_automation(arguments_);
}

void Shell::add_facility(std::unique_ptr<Facility> facility) { facilities_.push_back(std::move(facility)); }

Result<void, std::string> Shell::build(Context context) {
  if (auto served = check_capability_served(context.capability, facilities_); !served) return served;
  if (auto connected = engine_->connect(); !connected) return connected;
  context_ = std::move(context);
  // Commands that no facility claims go to the command handler. With no handler, or when it
  // returns false, the Bridge reports the command as not found.
  bridge_.emplace(key_, context_->capability,
                  [this](std::string_view name, json::Value& args, Responder& reply) {
                    return handler_ && handler_(states_, name, args, reply);
                  });
  bridge_script_ = isolated_bridge_script(key_);
  // The page world's scripts in order: the page bridge script, then each facility's non-empty
  // script in registration order.
  scripts_.push_back(page_bridge_script());
  for (auto& facility : facilities_) {
    bridge_->add_facility(*facility);
    if (!facility->page_script().empty()) scripts_.emplace_back(facility->page_script());
  }
  std::vector<std::string> hashes;
  for (const std::string& script : scripts_) hashes.push_back(script_hash_source(script));
  // Hashing every script lets the policy permit exactly these scripts besides the update origin.
  content_policy_ = content_security_policy(context_->config.update_origin, hashes);
  return {};
}

int Shell::run() {
  engine_->post([this] {
    // Runs inside the loop, so the window opens only once run() has started gtk_main.
    EngineSetup setup{
        .window = context_->config.window,
        .start_uri = std::string(kAssetOrigin) + std::string(context_->config.window.page),
        .scripts = scripts_,
        .bridge_script = bridge_script_,
        .icon_png = std::move(context_->icon_png),
        .icon_error = context_->icon_error,
        .automation = automation_,
#ifdef NDEBUG
        .developer_tools = false,
#else
        .developer_tools = true,
#endif
        .data_dir = folders_.web_view_data,
        .cache_dir = folders_.web_view_cache,
        .serve =
            [this](std::string_view path) { return serve_asset(context_->assets, path, content_policy_); },
        .on_message = [this](std::string& message, std::string_view uri,
                             Responder reply) { bridge_->handle(message, uri, std::move(reply)); },
    };
    // The icon is moved out of context_ just above, so the window opens once per run.
    engine_->open_window(std::move(setup));
    if (window_ready_) window_ready_(*this);
  });
  return engine_->run();
}

void Shell::restart_page() {
  engine_->post([this] {
    // Called from a posted task, so the restart follows tasks already queued, such as earlier
    // replies.
    engine_->restart_page();
    // Only then: an answer of a closing box finds no page left to act on it.
    for (auto& facility : facilities_) facility->page_renewed();
  });
}

void Shell::exit(int code) {
  engine_->post([this, code] { engine_->quit(code); });
}

std::optional<Channel> Shell::channel(const json::Value& arg) {
  // Accepts exactly {"__channel": n} with an unsigned integer n. {"__channel":5} gives channel 5,
  // while an extra key, a string id or a signed kind gives nullopt.
  if (!arg.is_object() || arg.as_object().size() != 1) return std::nullopt;
  const json::Value* id = arg.find("__channel");
  if (id == nullptr || id->kind() != json::Kind::kUInt) return std::nullopt;
  return Channel(channels_, id->as_uint());
}

}  // namespace quillock::shell
