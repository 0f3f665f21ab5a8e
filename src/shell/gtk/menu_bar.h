#pragma once
// Turns the program's menu description into a GTK menu bar for one window.

#include <gtk/gtk.h>

#include <memory>

#include "shell/menu.h"

namespace sorvani::shell::gtk {

class GtkApp;
class WebWindow;

GtkWidget* build_menu_bar(const Menu& menu, GtkApp& app, const std::shared_ptr<WebWindow>& window,
                          GtkAccelGroup* accelerators);

// "CmdOrCtrl+Shift+L" in GTK's terms; false when the text names no key.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers);

}  // namespace sorvani::shell::gtk
