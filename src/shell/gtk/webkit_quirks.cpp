#include "shell/gtk/webkit_quirks.h"

#include <glib.h>

namespace sorvani::shell::gtk {

void let_storage_writes_finish() {
  // Long enough on a loaded machine; the tests that quit right after a write
  // (window state, zoom) pass with it.
  const gint64 deadline = g_get_monotonic_time() + 1500 * G_TIME_SPAN_MILLISECOND;
  while (g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(20 * 1000);
  }
}

}  // namespace sorvani::shell::gtk
