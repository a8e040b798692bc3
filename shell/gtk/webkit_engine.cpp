// The engine on GTK 3 and WebKitGTK 4.1.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/base/secret.h"
#include "core/json/writer.h"
#include "shell/bridge/bridge_script.h"
#include "shell/bridge/origins.h"
#include "shell/gtk/engine.h"
#include "shell/gtk/logging.h"

namespace quillock::shell {
namespace {

class WebKitEngine;

// Overwrites the stack below its caller. A request's text was converted to
// UTF-8 there (WebKit converts small strings in a buffer on the stack) and
// read by the bridge and the command; what they left in their dead frames
// goes with this.
[[gnu::noinline]] void scrub_stack() {
  // A 128 KiB array on the current thread's stack, which must have that much room left; being
  // noinline, this frame lies below the caller's rather than inside it, so wipe() covers the
  // region the finished calls used.
  unsigned char area[128 * 1024];
  wipe(area, sizeof area);
}

// Hands one answer back to the page's postMessage promise, on the main thread.
class ScriptReply final : public ReplySink {
 public:
  // `context` is the one of the message's value: a reply value must belong
  // to a script context, and one of our own would start a second script
  // engine in this process.
  ScriptReply(WebKitEngine& engine, WebKitScriptMessageReply* reply, JSCContext* context)
      : engine_(engine),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // Drops the one reference on the reply and on the context that each ScriptReply takes in its
  // constructor; the copy made in deliver() holds its own pair.
  ~ScriptReply() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // Callable from any thread: deliver_now() runs directly when already on the main thread,
  // otherwise through engine.post().
  void deliver(bool ok, std::string payload) override;

 private:
  // Takes the payload by reference so that it can wipe the holder's buffer once the text has been
  // copied out.
  void deliver_now(bool ok, std::string& payload);

  // Borrowed: the engine must outlive every reply, including those still queued in posted tasks.
  WebKitEngine& engine_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Runs the program's single page on GTK: connect() initialises GTK, open_window() builds the web
// context, the content manager, the view and the window, run() blocks in gtk_main until quit(),
// and post() carries tasks from any thread to the main loop.
class WebKitEngine final : public Engine {
 public:
  // Takes the constructing thread as the main thread, so the engine must be created on the thread
  // that later calls run().
  WebKitEngine() : main_thread_(std::this_thread::get_id()) {}

  Result<void, std::string> connect() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      // Read only when GTK fails, to tell the case with no display variable at all from a display
      // that could not be opened.
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        return std::unexpected(std::string("failed to initialise GTK: no display (DISPLAY is not set)"));
      }
      // Names DISPLAY's value when it is set, else WAYLAND_DISPLAY's.
      return std::unexpected(
          fmt::format("failed to initialise GTK: cannot open display {}", display ? display : wayland));
    }
    return {};
  }

  void open_window(EngineSetup setup) override;

  int run() override {
    gtk_main();
    // When the loop ended without a recorded code, the exit code is 0.
    return exit_code_.value_or(0);
  }

  void quit(int code) override {
    // The first code wins: quit(3) followed by the destroy handler's quit(0) makes run() return 3.
    // Before the loop runs, only the code is recorded.
    if (!exit_code_) exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void post(std::function<void()> task) override {
    // Only the first post since the last drain schedules an idle source, so three quick posts cost
    // one idle callback that runs all three in posting order.
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    // No destroy notify: `this` must outlive any pending idle source.
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &WebKitEngine::drain, this, nullptr);
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  // Null before open_window() and again once the window's destroy handler has cleared window_.
  GtkWindow* native_window() override { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }

  void restart_page() override;

  void deliver_to_channel(std::uint64_t channel_id, std::string_view compact_json) override {
    // After the window is destroyed, deliveries are dropped.
    if (view_ == nullptr) return;
    const std::string script = channel_delivery_script(channel_id, compact_json);
    // The null world name runs the script in the page's default world; with no callback, its
    // result and any error are discarded.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

 private:
  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<WebKitEngine*>(self_ptr);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(self->mutex_);
      // The queue is swapped out and scheduled_ is cleared under the lock, and the tasks run after
      // it is released. A task that posts another therefore schedules a fresh idle source instead
      // of growing the deque being iterated.
      tasks.swap(self->tasks_);
      self->scheduled_ = false;
    }
    for (auto& task : tasks) task();
    // One-shot: post() re-arms it when new tasks arrive.
    return G_SOURCE_REMOVE;
  }

  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self_ptr);
  static void on_command_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self_ptr);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self_ptr);
  void set_icon();

  const std::thread::id main_thread_;
  // Kept for the engine's lifetime: serve and on_message answer the scheme and message handlers,
  // and start_uri is reused by restart_page().
  EngineSetup setup_;
  GtkWidget* window_ = nullptr;
  // Becomes the window's child. The destroy handler clears both pointers, so every user checks
  // them for null.
  WebKitWebView* view_ = nullptr;
  // Set by the first quit() only.
  std::optional<int> exit_code_;
  // When the page was last restarted, until its new load finishes.
  std::optional<std::chrono::steady_clock::time_point> restarted_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // GUARDED_BY(mutex_)
  bool scheduled_ = false;                   // GUARDED_BY(mutex_)
};

void ScriptReply::deliver(bool ok, std::string payload) {
  if (engine_.on_main_thread()) {
    deliver_now(ok, payload);
    return;
  }
  // The Responder lets go of this sink once deliver() returns: the task
  // holds a copy of its own.
  auto sink = std::make_shared<ScriptReply>(engine_, reply_, context_);
  // The payload moves into the task; mutable lets deliver_now() wipe the task's own copy.
  engine_.post([sink, ok, payload = std::move(payload)]() mutable { sink->deliver_now(ok, payload); });
}

void ScriptReply::deliver_now(bool ok, std::string& payload) {
  // The reply's form ("o" + JSON or "e" + text): doc/bridge-protocol.md.
  // Replies carry record texts: the one copy handed to GLib is ours, and is
  // wiped when the last holder lets go of it.
  // A JSON reply goes over in ASCII: the web view then holds it, and copies
  // it between processes, at one byte per character.
  auto* text = new std::string(1, ok ? 'o' : 'e');
  if (ok) {
    json::append_ascii_only(*text, payload);
  } else {
    text->reserve(payload.size() + 1);
    text->append(payload);
  }
  // The holder's copy is wiped once its content sits in text. For a posted call, that is the
  // task's copy.
  wipe(payload);
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(),
      +[](gpointer held) {
        auto* s = static_cast<std::string*>(held);
        wipe(*s);
        delete s;
      },
      text);
  // Built in the message's own context, as the constructor requires.
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  // Settles the page's promise with the "o"/"e" string.
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

void WebKitEngine::on_asset_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<WebKitEngine*>(self_ptr);
  // Any URI that is_asset_uri() rejects gets a 404 without consulting serve. Otherwise serve maps
  // the request's path to a file.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  ServedFile file = is_asset_uri(uri) ? self->setup_.serve(webkit_uri_scheme_request_get_path(request))
                                      : plain_answer(404, "not found");
  const auto size = static_cast<gint64>(file.body.size());
  // g_bytes_new copies the body, so `file` may go out of scope before WebKit reads the stream.
  GBytes* bytes = g_bytes_new(file.body.data(), file.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(file.status), nullptr);
  // The MIME type alone goes to WebKit; the header keeps the charset.
  const std::string mime = file.content_type.substr(0, file.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", file.content_type.c_str());
  if (file.content_policy) {
    soup_message_headers_replace(headers, "Content-Security-Policy", file.content_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void WebKitEngine::on_command_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  // Commands travel over the script message bridge, which knows the
  // sending page; nothing is answered on this origin.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not served");
  // Every request on the command scheme fails with a permission-denied error.
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

gboolean WebKitEngine::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<WebKitEngine*>(self_ptr);
  // The Responder is built before the message is read, so even a non-string value reaches
  // on_message (as an empty message) with a way to answer.
  Responder responder(std::make_shared<ScriptReply>(*self, reply, jsc_value_get_context(value)));
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message.assign(text);
    // GLib's copy is wiped before it is freed, leaving the message only in `message`.
    wipe(text, std::strlen(text));
    g_free(text);
  }
  // The view's current URI, "" when it has none, goes to on_message with the text.
  const char* uri = webkit_web_view_get_uri(self->view_);
  self->setup_.on_message(message, uri != nullptr ? uri : "", std::move(responder));
  wipe(message);
  // Runs after on_message returns, so the stack the conversion and the handlers used is
  // overwritten before control goes back to WebKit.
  scrub_stack();
  // TRUE tells WebKit that the reply will come through the Responder.
  return TRUE;
}

gboolean WebKitEngine::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
      const std::string_view target = uri != nullptr ? uri : "";
      // Frames made by the page itself start as about:blank or about:srcdoc
      // and keep its origin; everything else must be one of our own files.
      if (is_asset_uri(target) || target == "about:blank" || target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Requests for new windows are always refused.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // Other decision types, such as responses, get WebKit's default handling.
      return FALSE;
  }
}

void WebKitEngine::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                         gpointer self_ptr) {
  // Connected only when setup_.automation is set. The application info gives the session the
  // program's name.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quillock");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session is handed the one existing view instead of a new one, so it drives the page the
  // user sees.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                     return static_cast<WebKitEngine*>(self)->view_;
                   }),
                   self_ptr);
}

void WebKitEngine::set_icon() {
  // Starts from the setup's icon_error, so a run without icon data still logs why.
  std::string error = setup_.icon_error;
  if (setup_.icon_png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* gerror = nullptr;
    const auto* data = reinterpret_cast<const guchar*>(setup_.icon_png->data());
    if (gdk_pixbuf_loader_write(loader, data, setup_.icon_png->size(), &gerror) &&
        gdk_pixbuf_loader_close(loader, &gerror)) {
      GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader);
      GList* icons = nullptr;
      // Builds a two-entry list of 32 and 256 pixel copies. Each scaled pixbuf is a new reference
      // owned by the list and released by g_list_free_full().
      for (int size : {256, 32}) {
        icons = g_list_prepend(icons, gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR));
      }
      gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
      g_list_free_full(icons, g_object_unref);
      g_object_unref(loader);
      return;
    }
    // The loader is closed on the failure path too; a second error is ignored.
    gdk_pixbuf_loader_close(loader, nullptr);
    // When the write and close failed without a GError, the reason given is "not an image".
    error = gerror != nullptr ? gerror->message : "not an image";
    if (gerror != nullptr) g_error_free(gerror);
    g_object_unref(loader);
  }
  log(kProgramLogTarget)
      .warn("failed to load the default window icon from the application icon resource: {}", error);
}

void WebKitEngine::open_window(EngineSetup setup) {
  setup_ = std::move(setup);

  // Web data and cache live under the shell's folders, not WebKit's defaults.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", setup_.data_dir.c_str(), "base-cache-directory",
                                      setup_.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string asset_scheme(kAssetScheme);
  const std::string command_scheme(kCommandScheme);
  // Both schemes are registered on the context before the view is created from it.
  webkit_web_context_register_uri_scheme(context, asset_scheme.c_str(), &on_asset_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, command_scheme.c_str(), &on_command_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registers the asset scheme as secure and CORS-enabled.
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme.c_str());
  if (setup_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allowed = std::string(kAssetOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  const std::string world(kBridgeWorldName);
  // The bridge's own world: the only one with the key and the handler.
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      setup_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr);
  // Injected at document start in the bridge world, ahead of the page world's scripts.
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  // The page world's scripts follow in the order of setup_.scripts.
  for (const std::string& source : setup_.scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  const std::string handler(kMessageHandlerName);
  // The detailed signal is connected before the handler is registered, so no message can arrive
  // without a receiver.
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(&on_script_message), this);
  // Registered in the bridge world only, so only scripts running there can post to it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         world.c_str());

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", setup_.developer_tools ? TRUE : FALSE, "allow-file-access-from-file-urls",
      FALSE, "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically",
      FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr);

  // The view keeps its own references to context, content manager and settings, which is why ours
  // are dropped just after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       setup_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  // A close request (window.close(), an automation session ending) closes
  // the window, which ends the loop.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* engine = static_cast<WebKitEngine*>(self);
                     if (engine->window_ != nullptr) gtk_widget_destroy(engine->window_);
                   }),
                   this);

  // The window's default size, its minimum-size hint and centring come from setup_.window.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(setup_.window.title);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), setup_.window.width, setup_.window.height);
  GdkGeometry hints{};
  hints.min_width = setup_.window.min_width;
  hints.min_height = setup_.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (setup_.window.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  set_icon();
  // The pointers are cleared before quit(0), so later channel deliveries, restarts and
  // native_window() see null, and quit(0) keeps any earlier code.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* engine = static_cast<WebKitEngine*>(self);
                     engine->window_ = nullptr;
                     engine->view_ = nullptr;
                     engine->quit(0);
                   }),
                   this);
  // Acts only on a finished load that follows restart_page(): it logs the time from the restart to
  // that load and clears the mark.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* engine = static_cast<WebKitEngine*>(self);
                     if (event != WEBKIT_LOAD_FINISHED || !engine->restarted_) return;
                     const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - *engine->restarted_);
                     engine->restarted_.reset();
                     log(kProgramLogTarget).debug("page restarted in a new web process in {} ms", ms.count());
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The load starts before the window is shown.
  webkit_web_view_load_uri(view_, setup_.start_uri.c_str());
  gtk_widget_show_all(window_);
}

void WebKitEngine::restart_page() {
  // Without a view, for example after the window is destroyed, there is nothing to restart.
  if (view_ == nullptr) return;
  // The timestamp feeds both this function's log line and the load-changed handler's.
  restarted_ = std::chrono::steady_clock::now();
  // The process goes with all the page held (its script heap, the replies it
  // was given); the view starts a new one for the load.
  webkit_web_view_terminate_web_process(view_);
  // The same start URI that open_window() loaded.
  webkit_web_view_load_uri(view_, setup_.start_uri.c_str());
  log(kProgramLogTarget)
      .debug("page's web process ended; the main loop was held {} us",
             std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                   *restarted_)
                 .count());
}

}  // namespace

// The one way other code obtains the engine defined in this file.
std::unique_ptr<Engine> make_webkit_engine() { return std::make_unique<WebKitEngine>(); }

}  // namespace quillock::shell
