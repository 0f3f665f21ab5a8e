/* The floor: a GTK window whose only content is a WebKitGTK view on one page,
 * with the engine's defaults. Benchmarks run it beside the program to see
 * what the program adds to, or saves on, a bare web view.
 *
 *   floor_view URL
 *
 * Pages may also POST bytes to floor-sink://, which reads them and answers
 * with their length: the floor of a page handing bytes to its program.
 *
 * Certificate errors are ignored, as in the program's test builds, so that it
 * can load the benchmarks' local site with its throw-away certificate.
 *
 * Downloads take the engine's own path, as in any bare view: an attachment
 * goes into the Downloads folder under its suggested name. Two variants of
 * what a program may do with the engine's public API, for the download
 * benchmark: FLOOR_DOWNLOAD_STAGED set has the engine write into a hidden,
 * empty file of that folder and renames it at the end, as the program does;
 * FLOOR_DOWNLOAD_PROGRESS set listens to every received-data signal and reads
 * the count, as the program's progress does. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)window;
  (void)event;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

static gboolean on_quit_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

/* A page's raw transfer of bytes to the floor: a scheme that reads a POST
 * body to its end and answers with its length, the least a program's own
 * scheme can do with bytes a page sends it. */
#define SINK_READ (8 << 20)

typedef struct {
  WebKitURISchemeRequest* request;
  GInputStream* body;
  guint8* buffer;
  guint64 total;
} Sink;

static void sink_answer(Sink* sink) {
  char* text = g_strdup_printf("%" G_GUINT64_FORMAT, sink->total);
  const gsize length = strlen(text);
  GInputStream* stream = g_memory_input_stream_new_from_data(text, (gssize)length, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)length);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(sink->request);
  const char* origin = asked ? soup_message_headers_get_one(asked, "Origin") : NULL;
  if (origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(sink->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(sink->request);
  if (sink->body) g_object_unref(sink->body);
  g_free(sink->buffer);
  g_free(sink);
}

static void on_sink_read(GObject* source, GAsyncResult* result, gpointer data) {
  Sink* sink = data;
  const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, NULL);
  if (read <= 0) {
    sink_answer(sink);
    return;
  }
  sink->total += (guint64)read;
  g_input_stream_read_async(sink->body, sink->buffer, SINK_READ, G_PRIORITY_DEFAULT, NULL, on_sink_read, sink);
}

static void on_sink_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  Sink* sink = g_new0(Sink, 1);
  sink->request = g_object_ref(request);
  sink->body = webkit_uri_scheme_request_get_http_body(request);
  if (!sink->body) {
    sink_answer(sink);
    return;
  }
  sink->buffer = g_malloc(SINK_READ);
  g_input_stream_read_async(sink->body, sink->buffer, SINK_READ, G_PRIORITY_DEFAULT, NULL, on_sink_read, sink);
}

static void on_received_data(WebKitDownload* download, guint64 length, gpointer data) {
  (void)length;
  (void)data;
  (void)webkit_download_get_received_data_length(download);
}

static void on_staged_finished(WebKitDownload* download, gpointer data) {
  (void)data;
  const char* staged = g_object_get_data(G_OBJECT(download), "floor-staged");
  const char* final_path = g_object_get_data(G_OBJECT(download), "floor-final");
  if (staged && final_path && rename(staged, final_path) != 0) g_printerr("floor: cannot rename %s\n", staged);
}

static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  (void)data;
  if (!g_getenv("FLOOR_DOWNLOAD_STAGED")) return FALSE; /* the engine's default */
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder) folder = g_get_home_dir();
  char* staged = g_build_filename(folder, ".floor-staged.part", NULL);
  char* final_path = g_build_filename(folder, suggested, NULL);
  g_file_set_contents(staged, "", 0, NULL);
  char* uri = g_filename_to_uri(staged, NULL, NULL);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_object_set_data_full(G_OBJECT(download), "floor-staged", staged, g_free);
  g_object_set_data_full(G_OBJECT(download), "floor-final", final_path, g_free);
  g_signal_connect(download, "finished", G_CALLBACK(on_staged_finished), NULL);
  return TRUE;
}

static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer data) {
  (void)context;
  (void)data;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), NULL);
  if (g_getenv("FLOOR_DOWNLOAD_PROGRESS"))
    g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), NULL);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor-sink", on_sink_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor-sink");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor-sink");
  webkit_website_data_manager_set_tls_errors_policy(webkit_web_context_get_website_data_manager(context),
                                                    WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);

  g_unix_signal_add(SIGTERM, on_quit_signal, NULL);
  g_unix_signal_add(SIGINT, on_quit_signal, NULL);
  gtk_main();
  gtk_widget_destroy(window);
  return 0;
}
