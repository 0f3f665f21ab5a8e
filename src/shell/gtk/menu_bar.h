#pragma once
// Turns the program's menu description into a GTK menu bar for one window.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/menu_model.h"
#include "shell/window.h"

namespace sorvani::shell::gtk {

class WebWindow;

// What the items do beyond the page's own editing commands.
struct MenuActions {
  std::string product_name;  // in the titles of About, Hide and Quit
  std::function<void()> quit;
  std::function<void(std::string id, std::shared_ptr<Window> window)> custom_item;
};

GtkWidget* build_menu_bar(const Menu& menu, MenuActions actions, const std::shared_ptr<WebWindow>& window,
                          GtkAccelGroup* accelerators);

// "CmdOrCtrl+Shift+L" in GTK's terms; false when the text names no key.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers);

}  // namespace sorvani::shell::gtk
