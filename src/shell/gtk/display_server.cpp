#include "shell/gtk/display_server.h"

// Only here: the X11 headers define names (Status, None, Bool) that clash
// with the program's own.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace sorvani::shell::gtk {

bool is_x11_display(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return display && GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

void adopt_activation_token() {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token && *token && !g_getenv("DESKTOP_STARTUP_ID")) g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
  // A token is good once: programs started from here must not inherit it.
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace sorvani::shell::gtk
