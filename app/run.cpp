#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/configuration.h"
#include "app/identity.h"
#include "app/stored_assets.h"
#include "core/base/core_dumps.h"
#include "core/clipboard/clipboard.h"
#include "core/commands/dispatch.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/state/app_state.h"
#include "core/state/setup_hook.h"
#include "shell/assets/asset_server.h"
#include "shell/facilities/autostart_facility.h"
#include "shell/facilities/dialog_facility.h"
#include "shell/facilities/file_access_facility.h"
#include "shell/facilities/opener_facility.h"
#include "shell/facilities/process_facility.h"
#include "shell/facilities/updater_facility.h"
#include "shell/gtk/clipboard.h"
#include "shell/gtk/debug_environment.h"
#include "shell/gtk/logging.h"
#include "shell/updater/installer.h"

namespace quillock::app {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

const SystemClock kClock;
const XdgConfigFolder kConfigFolder;

// Runs context_thread_main on a thread with an 8 MiB stack and waits for it.
shell::Context build_context_on_thread() {
  shell::Context context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (pthread_attr_setstacksize(&attr, kContextThreadStack) != 0) std::abort();
  pthread_t thread;
  auto body = [](void* out) -> void* {
    *static_cast<shell::Context*>(out) = context_thread_main();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &context) != 0) std::abort();
  pthread_attr_destroy(&attr);
  if (pthread_join(thread, nullptr) != 0) std::abort();
  return context;
}

// The updater's fixed configuration: endpoint and key of this build; it
// keeps its downloads in the program's cache folder (none when the
// environment names no folders).
shell::updater::UpdaterConfig updater_config(const shell::ShellFolders& folders) {
  return {
      .endpoint = std::string(kUpdateEndpoint),
      .pubkey = std::string(kUpdatePubkey),
      .current_version = std::string(kVersion),
      .target = "linux",
      .arch = std::string(shell::updater::build_arch()),
      .bundle_type = std::string(kBundleType),
      .user_agent = fmt::format("quillock-updater/{}", kVersion),
      .cache_dir = folders.program ? std::filesystem::path(folders.program->cache) : std::filesystem::path(),
      .limits = {},
      .warn = [](std::string_view text) { shell::log(shell::kProgramLogTarget).warn("{}", text); },
  };
}

bool vault_is_open(AppState& state) {
  std::lock_guard lock(state.vault.mutex);
  return state.vault.vault.has_value();
}

// Ends the process with `code` once what was logged is out. Nothing else
// runs: the open vault, if any, goes with the process, and nothing is saved.
[[noreturn]] void end_process(int code) {
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

shell::Context context_thread_main() {
  shell::Context context{
      .config = shell_config(),
      .capability = main_capability(),
      .assets = stored_assets(),
      .icon_png = std::nullopt,
      .icon_error = {},
  };
  if (const shell::StoredAsset* icon = shell::find_asset(context.assets, "/icon.png")) {
    context.icon_png = shell::decompress(*icon);
    if (!context.icon_png) context.icon_error = "the stored /icon.png does not decompress";
  } else {
    context.icon_error = "no stored /icon.png";
  }
  return context;
}

void on_window_ready(shell::Shell& shell) {
  quillock::setup_hook(shell.states().get<AppState>(), kConfigFolder);
}

bool invoke_handler(shell::StateRegistry& states, std::string_view name, json::Value& args,
                    shell::Responder& reply) {
  CommandContext context{
      .state = states.get<AppState>(),
      .clock = kClock,
      .config_folder = kConfigFolder,
      .clipboard = states.get<ClipboardState>(),
  };
  std::optional<Reply> answer = dispatch_command(context, name, CommandBody(std::move(args)));
  if (!answer) return false;
  if (answer->has_value()) {
    reply.resolve(std::move(**answer));
  } else {
    reply.reject(std::move(answer->error()));
  }
  return true;
}

void run() {
  // Master passwords, vault keys and records live in this process: a crash
  // must not write them to disk.
  disable_core_dumps();
#ifdef NDEBUG
  // Before GTK or WebKit read the environment: no remote inspector or other
  // way into the page for whoever set this program's environment.
  shell::remove_page_debugging_variables(shell::wants_automation(shell::command_line()));
#endif

  // 1-3: colour switch, log filter, logger (GLib, GTK and WebKit included).
  (void)shell::init_logging_from_environment();

  // 4: the shell, with its bridge script and this run's key.
  auto* shell = new shell::Shell(shell_config().identity);

  // An installer started by an earlier run has done its work by now.
  const auto updates = updater_config(shell->folders());
  shell::updater::remove_leftover_installers(updates.cache_dir);

  // 5: facilities, in their order.
  shell->add_facility(std::make_unique<shell::AutostartFacility>());
  shell->add_facility(std::make_unique<shell::DialogFacility>(*shell));
  shell->add_facility(std::make_unique<shell::FileAccessFacility>(*shell));
  shell->add_facility(std::make_unique<shell::OpenerFacility>());
  shell->add_facility(std::make_unique<shell::ProcessFacility>(*shell));
  shell->add_facility(shell::make_updater_facility(*shell, updates));

  // 6: shared state.
  shell->states().manage(std::make_unique<AppState>());
  shell->states().manage(std::make_unique<ClipboardState>(std::make_shared<shell::GtkSystemClipboard>()));

  // 7: command handler and window-ready handler (the core's setup step).
  shell->on_command([shell](shell::StateRegistry& states, std::string_view name, json::Value& args,
                            shell::Responder& reply) {
    // Once a vault is locked, no record text may stay in the page's process:
    // it is ended and the page starts afresh at its lock screen. (With no
    // vault open the page holds none, and keeps running.)
    const bool locks = name == "lock_vault" || name == "close_vault";
    const bool was_open = locks && vault_is_open(states.get<AppState>());
    const bool handled = invoke_handler(states, name, args, reply);
    if (handled && was_open) shell->restart_page();
    return handled;
  });
  shell->on_window_ready(&on_window_ready);

  // 8: the application context, on its own thread.
  shell::Context context = build_context_on_thread();

  // 9: the application.
  if (auto built = shell->build(std::move(context)); !built) {
    fmt::print(stderr, "error while running quillock: {}\n", built.error());
    end_process(1);
  }

  // 10: the event loop, until the window closes.
  end_process(shell->run());
}

}  // namespace quillock::app
