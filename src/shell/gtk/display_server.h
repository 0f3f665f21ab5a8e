#pragma once
// What the display server lets a program do with its windows.

#include <gdk/gdk.h>

namespace sorvani::shell::gtk {

// Under X11 a program places its windows, reads back where they are and sets
// hints such as urgency. A Wayland compositor places windows itself, tells no
// program where they are and has no urgency hint: GTK's calls for those do
// nothing there, or answer with a made-up place.
bool is_x11_display(GdkDisplay* display);

}  // namespace sorvani::shell::gtk
