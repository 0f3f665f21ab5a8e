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

}  // namespace sorvani::shell::gtk
