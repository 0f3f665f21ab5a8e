#pragma once
// What the display server lets a program do with its windows.

#include <gdk/gdk.h>

namespace sorvani::shell::gtk {

// Under X11 a program places its windows, reads back where they are and sets
// hints such as urgency. A Wayland compositor places windows itself, tells no
// program where they are and has no urgency hint: GTK's calls for those do
// nothing there, or answer with a made-up place.
bool is_x11_display(GdkDisplay* display);

// A launch's permission to raise a window: an xdg-activation token from the
// launcher, which a second launch hands to the first instance. GTK 3 reads it
// only from DESKTOP_STARTUP_ID; newer launchers (KDE, GLib from 2.76) name it
// XDG_ACTIVATION_TOKEN. Call before the display opens and before any other
// thread runs.
void adopt_activation_token();

}  // namespace sorvani::shell::gtk
