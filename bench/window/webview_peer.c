// The floor for the desktop program's start-up: the least a WebKitGTK 4.1
// program does to show the same page. One GTK 3 window of the program's size
// (900 x 600) holding one web view, which loads peer://localhost/index.html;
// the "peer" scheme serves the files of the given folder (the Vite build of
// ui/, the very files the program stores compressed in itself), registered
// as secure and CORS-enabled as the program's own scheme is. No bridge, no
// content policy, no settings: the page's calls to the program fail here,
// after its load event.
//
//   webview_peer DIST_FOLDER
//
// startup.mjs preloads startup_mark.so into it and into the program alike.
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* mime_type(const char* path) {
  static const char* const kTypes[][2] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},  {".woff", "font/woff"},     {".json", "application/json"},
  };
  const char* dot = strrchr(path, '.');
  for (size_t i = 0; dot != NULL && i < G_N_ELEMENTS(kTypes); i++) {
    if (strcmp(dot, kTypes[i][0]) == 0) return kTypes[i][1];
  }
  return "application/octet-stream";
}

static void on_request(WebKitURISchemeRequest* request, gpointer folder) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* contents = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (path == NULL || path[0] != '/' || strstr(path, "..") != NULL) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  } else {
    gchar* file = g_strconcat((const char*)folder, path, NULL);
    g_file_get_contents(file, &contents, &length, &error);
    g_free(file);
  }
  if (error != NULL) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // A response with a status: the page's files are fetched in CORS mode,
  // which fails on a bare stream.
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_response_set_content_type(response, mime_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: webview_peer DIST_FOLDER\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "peer", on_request, argv[1], NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "peer");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "peer");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "peer://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
