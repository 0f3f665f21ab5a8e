#pragma once
// The tray menu's "Start at login" check item. On, it puts the program's
// autostart entry in place (util/autostart_entry.h); off, it removes it. The
// item shows the entry's real state: read when it is made and again whenever
// the file changes, by this program or another.

#include <gtk/gtk.h>

#include <string>

namespace sorvani::shell::gtk {

// A new check item for the program `identifier`, named `product_name` in the entry.
GtkWidget* new_autostart_item(const std::string& identifier, const std::string& product_name);

}  // namespace sorvani::shell::gtk
