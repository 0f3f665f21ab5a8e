#pragma once
// The desktop's light or dark preference, as GNOME and KDE publish it through
// the Settings portal (org.freedesktop.appearance color-scheme). GTK 3 does not
// read it; the program does, at start and on every change, and gives it to
// GTK's prefer-dark setting, which its own bars and panels follow and the
// engine hands to pages as prefers-color-scheme.

namespace sorvani::shell::gtk {

// Main thread; asks the portal without waiting for it. Without a portal, or
// with no preference there, GTK's own settings stay as the user has them.
void follow_desktop_color_scheme();

}  // namespace sorvani::shell::gtk
