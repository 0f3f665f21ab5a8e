#include "shell/gtk/webkit_quirks.h"

#include <glib.h>
#include <libsoup/soup.h>

namespace sorvani::shell::gtk {

void let_storage_writes_finish() {
  // Long enough on a loaded machine; the tests that quit right after a write
  // (window state, zoom) pass with it.
  const gint64 deadline = g_get_monotonic_time() + 1500 * G_TIME_SPAN_MILLISECOND;
  while (g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(20 * 1000);
  }
}

namespace {

constexpr const char* kAskedKey = "sorvani-asked-window";

// Lives as long as the view's window properties; watches them only until the
// main loop turns after the create request.
struct AskedWatch {
  AskedWindow asked;
  WebKitWindowProperties* properties = nullptr;
  gulong handler = 0;
  guint turn = 0;

  void stop() {
    if (handler) g_signal_handler_disconnect(properties, handler);
    if (turn) g_source_remove(turn);
    handler = 0;
    turn = 0;
  }
};

void on_asked_geometry(WebKitWindowProperties* properties, GParamSpec*, gpointer data) {
  auto* watch = static_cast<AskedWatch*>(data);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  if (geometry.width > 0 || geometry.height > 0) watch->asked.size = true;
  if (geometry.x != 0 || geometry.y != 0) watch->asked.position = true;
}

}  // namespace

void watch_asked_window(WebKitWebView* new_view) {
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(new_view);
  auto* watch = new AskedWatch;
  watch->properties = properties;
  g_object_set_data_full(G_OBJECT(properties), kAskedKey, watch, [](gpointer data) {
    auto* gone = static_cast<AskedWatch*>(data);
    gone->stop();
    delete gone;
  });
  watch->handler = g_signal_connect(properties, "notify::geometry", G_CALLBACK(on_asked_geometry), watch);
  // Before anything the web process sends after the request: the engine's own
  // messages are dispatched at a lower priority.
  watch->turn = g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* turned = static_cast<AskedWatch*>(data);
        turned->turn = 0;  // this source ends by returning
        turned->stop();
        return G_SOURCE_REMOVE;
      },
      watch, nullptr);
}

AskedWindow asked_window(WebKitWebView* view) {
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  auto* watch = static_cast<AskedWatch*>(g_object_get_data(G_OBJECT(properties), kAskedKey));
  AskedWindow asked = watch ? watch->asked : AskedWindow{};
  asked.bars_hidden = !webkit_window_properties_get_menubar_visible(properties) ||
                      !webkit_window_properties_get_statusbar_visible(properties) ||
                      !webkit_window_properties_get_locationbar_visible(properties) ||
                      !webkit_window_properties_get_scrollbars_visible(properties);
  return asked;
}

bool is_frame_redirect(WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_redirect(action)) return false;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination && g_ascii_strcasecmp(destination, "document") != 0;
}

}  // namespace sorvani::shell::gtk
