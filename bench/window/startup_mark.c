// Preloaded into a WebKitGTK program by startup.mjs: marks the moment the
// program's first page has loaded, without any code of the program's own.
// It wraps webkit_web_view_load_uri, watches that view's load-changed signal
// and, at WEBKIT_LOAD_FINISHED (the main frame's load event has run), writes
// "startup-mark loaded <CLOCK_MONOTONIC ns>" to standard error, then
// "startup-mark shown <elements in #app>". It takes itself out of LD_PRELOAD
// at once, so WebKit's own processes run without it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

__attribute__((constructor)) static void leave_children_alone(void) { unsetenv("LD_PRELOAD"); }

// After the mark: whether the page's root element holds what the page's
// scripts made, so a page that failed to load cannot pass for a fast one.
static const char kShownScript[] =
    "document.querySelector('#app') ? document.querySelector('#app').childElementCount : 0";

static void on_shown(GObject* view, GAsyncResult* result, gpointer data) {
  (void)data;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  dprintf(STDERR_FILENO, "startup-mark shown %d\n", value != NULL ? jsc_value_to_int32(value) : -1);
  if (value != NULL) g_object_unref(value);
}

static gulong load_handler;

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  dprintf(STDERR_FILENO, "startup-mark loaded %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  g_signal_handler_disconnect(view, load_handler);
  webkit_web_view_evaluate_javascript(view, kShownScript, -1, NULL, NULL, NULL, on_shown, NULL);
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
