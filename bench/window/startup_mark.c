// Preloaded into a WebKitGTK program by startup.mjs: marks the moment the
// program's first page has loaded, without any code of the program's own.
// It wraps webkit_web_view_load_uri and, once that view has committed the
// page's document, runs in it a function that returns at its load event (the
// page's files fetched, parsed and run). When the answer is back it writes
// "startup-mark loaded <CLOCK_MONOTONIC ns> <elements in #app> <address>" to
// standard error, or "startup-mark failed <why>". It takes itself out of
// LD_PRELOAD at once, so WebKit's own processes run without it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

__attribute__((constructor)) static void leave_children_alone(void) { unsetenv("LD_PRELOAD"); }

// The elements in #app tell whether the page's scripts built the page, so a
// page that failed to load cannot pass for a fast one.
static const char kAtLoad[] =
    "await new Promise((loaded) => document.readyState === 'complete' ? loaded()"
    "  : addEventListener('load', () => loaded(), {once: true}));"
    "const app = document.querySelector('#app');"
    "return (app ? app.childElementCount : 0) + ' ' + location.href;";

static gulong load_handler;

static void on_loaded(GObject* view, GAsyncResult* result, gpointer data) {
  (void)data;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  GError* error = NULL;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == NULL) {
    dprintf(STDERR_FILENO, "startup-mark failed %s\n", error->message);
    g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  dprintf(STDERR_FILENO, "startup-mark loaded %lld %s\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
          text);
  g_free(text);
  g_object_unref(value);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_signal_handler_disconnect(view, load_handler);
  webkit_web_view_call_async_javascript_function(view, kAtLoad, -1, NULL, NULL, NULL, NULL, on_loaded, NULL);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  typedef void (*LoadUri)(WebKitWebView*, const gchar*);
  void* symbol = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  if (symbol == NULL) _exit(99);
  LoadUri real;
  memcpy(&real, &symbol, sizeof real);
  if (load_handler == 0)
    load_handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  real(view, uri);
}
