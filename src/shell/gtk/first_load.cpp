/*
 * Races a view's load signal against a timeout: whichever comes first withdraws the other, frees
 * the heap record they share and runs the callback.
 */
#include "shell/gtk/first_load.h"

#include <utility>

#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

struct FirstLoad {
  std::function<void()> then;
  WebKitWebView* view = nullptr;  // weak: null once the view is gone
  gulong handler = 0;
  guint timer = 0;
};

constexpr guint kFirstLoadWaitSeconds = 5;

void finish_first_load(FirstLoad* wait) {
  // A view gone by now took its handler with it; the timeout then still runs the callback.
  if (wait->view) {
    g_signal_handler_disconnect(wait->view, wait->handler);
    // Left registered, it would write null into the freed record when the view goes.
    g_object_remove_weak_pointer(G_OBJECT(wait->view), reinterpret_cast<gpointer*>(&wait->view));
  }
  if (wait->timer) g_source_remove(wait->timer);
  // Moved out because the record is freed before the callback runs.
  auto then = std::move(wait->then);
  delete wait;
  guarded("the rest of start-up", then);
}

void on_first_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WebKit emits this event after a failed load too, so failure needs no handler of its own.
  if (event == WEBKIT_LOAD_FINISHED) finish_first_load(static_cast<FirstLoad*>(data));
}

gboolean on_first_load_late(gpointer data) {
  static_cast<FirstLoad*>(data)->timer = 0;  // this source ends by returning
  finish_first_load(static_cast<FirstLoad*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

void after_first_load(WebKitWebView* view, std::function<void()> then) {
  if (!view) return then();
  auto* wait = new FirstLoad{std::move(then), view};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&wait->view));
  wait->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_first_load), wait);
  wait->timer = g_timeout_add_seconds(kFirstLoadWaitSeconds, on_first_load_late, wait);
}

}  // namespace sorvani::shell::gtk
