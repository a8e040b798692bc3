#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "shell/assets/asset_server.h"
#include "shell/bridge/config.h"
#include "shell/bridge/facility.h"

typedef struct _GtkWindow GtkWindow;

namespace quillock::shell {

// What the engine needs to open the window and serve its page.
struct EngineSetup {
  WindowConfig window;
  std::string start_uri;             // the stored page under the asset origin
  std::vector<std::string> scripts;  // run at document start in the page's world, in this order
  // Run at document start, before `scripts`, in the world of its own that
  // alone reaches the message handler.
  std::string bridge_script;
  std::optional<std::string> icon_png;
  std::string icon_error;  // why icon_png is missing
  bool automation = false;
  bool developer_tools = false;
  // Where the web view keeps its data; either empty: nothing on disk.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // Main thread: the file at a path of the asset origin.
  std::function<ServedFile(std::string_view path)> serve;
  // Main thread: one request text posted by a page and the address of that
  // page's document.
  std::function<void(std::string& message, std::string_view document_uri, Responder reply)> on_message;
};

// The platform's window, web view and event loop. One per process; lives
// until the process ends.
class Engine {
 public:
  virtual ~Engine() = default;

  // Connects to the display. The error is a description for the user.
  virtual Result<void, std::string> connect() = 0;
  // Main thread, inside the loop: creates the window and starts loading.
  virtual void open_window(EngineSetup setup) = 0;
  // Runs the loop until quit(); gives quit's code.
  virtual int run() = 0;
  // Main thread. The first code given is the one run() returns.
  virtual void quit(int code) = 0;
  // Any thread; tasks run on the main thread in the order posted.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Main thread; null before open_window().
  virtual GtkWindow* native_window() = 0;
  // Main thread: hands one message to a page channel.
  virtual void deliver_to_channel(std::uint64_t channel_id, std::string_view compact_json) = 0;
  // Main thread: ends the page's web process, with everything the page
  // held, and loads the page afresh in a new one.
  virtual void restart_page() = 0;
};

// GTK 3 + WebKitGTK 4.1.
std::unique_ptr<Engine> make_webkit_engine();

}  // namespace quillock::shell
