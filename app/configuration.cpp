/*
 * Builds the program's fixed shell configuration and the capability of its "main" window.
 * shell_config builds one function-local static on its first call and returns a reference to it,
 * so every caller shares the same object. main_capability builds a fresh Capability on each call.
 */
#include "app/configuration.h"

#include <string>
#include <vector>

#include "app/identity.h"

namespace quillock::app {

const shell::ShellConfig& shell_config() {
  // A function-local static is initialised once, and thread-safely, so the returned reference
  // stays valid for the rest of the program.
  static const shell::ShellConfig config{
      .identity = {.product_name = kProductName,
                   .version = kVersion,
                   .identifier = kIdentifier,
                   .description = kDescription},
      .window = {.label = "main",
                 .title = kProductName,
                 .page = "/index.html",
                 .width = 900,
                 .height = 600,
                 .min_width = 720,
                 .min_height = 480,
                 .centred = true},
      .update_origin = kUpdateOrigin,
  };
  return config;
}

shell::Capability main_capability() {
  // "main" is the same label as the window's in shell_config.
  return shell::Capability(
      "main", std::vector<std::string>{
                  // the shell's own application set
                  "app.name", "app.version",
                  // start at login
                  "autostart.is_enabled", "autostart.enable", "autostart.disable",
                  // dialogs
                  "dialog.message", "dialog.open", "dialog.save",
                  // file access
                  "fs.exists", "fs.mkdir", "fs.read_dir", "fs.read_file", "fs.read_text_file",
                  "fs.read_text_file_lines", "fs.read_text_file_lines_next",
                  // opening URLs outside
                  "opener.open_url", "opener.reveal_item_in_dir",
                  // process
                  "process.exit", "process.restart",
                  // updater
                  "updater.check", "updater.download", "updater.download_and_install", "updater.install"});
}

}  // namespace quillock::app
