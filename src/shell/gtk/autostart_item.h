#pragma once
// The tray menu's "Start at login" check item. On, it puts the program's
// autostart entry in place (util/autostart_entry.h); off, it removes it. The
// item shows the entry's real state: read when it is made and again whenever
// the file changes, by this program or another.

#include <gtk/gtk.h>

#include "shell/host_context.h"

namespace sorvani::shell::gtk {

// A new check item for the program of `context`: its identifier names the
// entry, its product name is the entry's name, and it starts the launcher.
GtkWidget* new_autostart_item(const HostContext& context);

}  // namespace sorvani::shell::gtk
