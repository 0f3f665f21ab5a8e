#pragma once
// The tray icon, where the desktop has a tray: the program's icon with its
// unread count beside it, and a menu to show the windows or quit.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "shell/host_context.h"

namespace sorvani::shell::gtk {

class Tray {
 public:
  struct Actions {
    std::function<void()> show_windows;
    std::function<void()> quit;
  };

  Tray(const HostContext& context, Actions actions);
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Puts the icon up; start-up calls it once the first page has loaded.
  void show();
  // No count: the label goes.
  void show_unread(std::optional<std::uint32_t> count);

 private:
  static void on_show(GtkMenuItem*, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);

  const HostContext& context_;
  Actions actions_;
  GObject* indicator_ = nullptr;  // once shown; it lives as long as the program
};

}  // namespace sorvani::shell::gtk
