// Sets up the log from the environment as the desktop program does, then
// writes a fixed set of records through GLib and through the shell's
// targets; the logging tests read what reaches standard output.
#include <glib.h>

#include "shell/gtk/logging.h"

int main() {
  using quillock::shell::log;
  quillock::shell::init_logging_from_environment();

  g_log("Gtk", G_LOG_LEVEL_DEBUG, "gtk debug");
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "gtk message");
  g_log("WebKit", G_LOG_LEVEL_DEBUG, "webkit debug");
  g_log("WebKit", G_LOG_LEVEL_WARNING, "webkit %s", "warning");
  g_log_structured("WebKit", G_LOG_LEVEL_INFO, "MESSAGE", "webkit structured %d", 1);
  g_log(nullptr, G_LOG_LEVEL_INFO, "no domain info");

  log().trace("shell trace");
  log().debug("shell debug");
  log().info("shell {}", "info");
  log("quillock::shell::bridge").warn("bridge warn");
  log().error("shell error");
  return 0;
}
