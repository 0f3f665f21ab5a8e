#pragma once
// Turns the program's menu description into a GTK menu bar for one window.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/menu_model.h"
#include "shell/window.h"

namespace sorvani::shell::gtk {

// What the items of one window's menu do beyond what the window itself does.
struct MenuActions {
  std::string product_name;  // in the titles of About, Hide and Quit
  std::function<void()> quit;
  std::function<void(std::string id, std::shared_ptr<Window> window)> custom_item;
  // One of the engine's editing commands (WEBKIT_EDITING_COMMAND_COPY...) on the window's page.
  std::function<void(const char* command)> edit;
};

GtkWidget* build_menu_bar(const Menu& menu, MenuActions actions, const std::shared_ptr<Window>& window,
                          GtkAccelGroup* accelerators);

// The keys of `shortcuts` raise custom_item in `window`, but for those whose id
// an item of `menu` has: that item answers to its key already.
void connect_shortcuts(const std::vector<Shortcut>& shortcuts, const std::optional<Menu>& menu, MenuActions actions,
                       const std::shared_ptr<Window>& window, GtkAccelGroup* accelerators);

// "CmdOrCtrl+Shift+L" in GTK's terms; false when the text names no key.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers);

}  // namespace sorvani::shell::gtk
