#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "shell/assets/stored_asset.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/capability.h"
#include "shell/bridge/config.h"
#include "shell/bridge/facility.h"
#include "shell/gtk/engine.h"
#include "shell/gtk/main_window.h"
#include "shell/state_registry.h"

namespace quillock::shell {

// The application context, built once at start-up: the fixed configuration,
// the stored files, the window icon and the window's capability.
struct Context {
  ShellConfig config;
  Capability capability{"", {}};
  std::span<const StoredAsset> assets;
  std::optional<std::string> icon_png;  // decompressed
  std::string icon_error;               // why icon_png is missing
};

// The program's command handler: false when `name` is not one of its
// commands (the shell then answers "Command <name> not found").
using CommandHandler =
    std::function<bool(StateRegistry& states, std::string_view name, json::Value& args, Responder& reply)>;

class Shell;
// Called once on the main thread when the loop has started and the window
// exists, before the first request from the page is handled.
using WindowReadyHandler = std::function<void(Shell& shell)>;

// The web-view application shell: first a builder (facilities, state,
// command handler, window-ready handler), then, once built from the context, the
// running application with its one window. Also the ShellHost of its
// facilities, and the MainWindow of those that parent native boxes on it.
// Lives until the process ends.
class Shell final : public ShellHost, public MainWindow {
 public:
  // Makes the run's request key and reads the command line.
  explicit Shell(AppIdentity identity, std::unique_ptr<Engine> engine = make_webkit_engine());

  // Registration, before build(); facilities in their order.
  void add_facility(std::unique_ptr<Facility> facility);
  StateRegistry& states() { return states_; }
  void on_command(CommandHandler handler) { handler_ = std::move(handler); }
  void on_window_ready(WindowReadyHandler handler) { window_ready_ = std::move(handler); }

  // Connects to the display and prepares the window; the error is a
  // description for the user.
  Result<void, std::string> build(Context context);
  // Runs the event loop: opens the window, calls the window-ready handler, serves the
  // page until the loop ends; gives the exit code.
  int run();

  // Ends the page's web process and loads the page afresh, after the
  // requests being answered now, then tells every facility that the page
  // which called it is gone (any thread).
  void restart_page();

  // MainWindow.
  GtkWindow* main_window() override { return engine_->native_window(); }

  // ShellHost.
  void exit(int code) override;
  void post(std::function<void()> task) override { engine_->post(std::move(task)); }
  std::optional<Channel> channel(const json::Value& arg) override;
  const AppIdentity& identity() const override { return identity_; }
  std::span<const std::string> arguments() const override { return arguments_; }
  const ShellFolders& folders() const override { return folders_; }

 private:
  class Channels;

  AppIdentity identity_;
  std::unique_ptr<Engine> engine_;
  std::string key_;
  std::vector<std::string> arguments_;
  ShellFolders folders_;
  bool automation_ = false;
  std::vector<std::unique_ptr<Facility>> facilities_;
  StateRegistry states_;
  CommandHandler handler_;
  WindowReadyHandler window_ready_;
  std::shared_ptr<Channels> channels_;
  std::optional<Context> context_;
  std::optional<Bridge> bridge_;
  std::string content_policy_;
  std::vector<std::string> scripts_;  // the page world's
  std::string bridge_script_;         // the bridge world's, with the key
};

}  // namespace quillock::shell
