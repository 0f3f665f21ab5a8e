#include "shell/builder.h"

#include <gtk/gtk.h>

#include "shell/gtk/display_server.h"
#include "shell/gtk/engine_environment.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell {

AppBuilder AppBuilder::menu(Menu menu) && {
  definition_.menu = std::move(menu);
  return std::move(*this);
}
AppBuilder AppBuilder::on_menu_event(MenuEventHandler handler) && {
  definition_.menu_handlers.push_back(std::move(handler));
  return std::move(*this);
}
AppBuilder AppBuilder::plugin(std::unique_ptr<Plugin> plugin) && {
  definition_.plugins.push_back(std::move(plugin));
  return std::move(*this);
}
AppBuilder AppBuilder::calls(CallsStep step) && {
  definition_.calls = std::move(step);
  return std::move(*this);
}
AppBuilder AppBuilder::setup(SetupStep step) && {
  definition_.setup = std::move(step);
  return std::move(*this);
}
AppBuilder AppBuilder::on_window_event(WindowEventHandler handler) && {
  definition_.window_handlers.push_back(std::move(handler));
  return std::move(*this);
}
AppBuilder AppBuilder::shortcut(Shortcut shortcut) && {
  definition_.shortcuts.push_back(std::move(shortcut));
  return std::move(*this);
}
AppBuilder AppBuilder::tray() && {
  definition_.tray = true;
  return std::move(*this);
}
AppBuilder AppBuilder::on_download(DownloadHandler handler) && {
  definition_.download_handler = std::move(handler);
  return std::move(*this);
}
AppBuilder AppBuilder::arguments(std::vector<std::string> args) && {
  definition_.arguments = std::move(args);
  return std::move(*this);
}

Status AppBuilder::run(const HostContext& context) && { return run_application(std::move(definition_), context); }

Status run_application(AppDefinition definition, const HostContext& context) {
  gtk::adopt_main_thread();
  // Before the session bus below starts the first thread other than this one.
  gtk::prepare_engine_environment();
  gtk::adopt_activation_token();
  // One name for the window class, the Wayland app id, startup notification
  // and the desktop entry: the application's identifier.
  g_set_prgname(context.identifier.c_str());
  gdk_set_program_class(context.identifier.c_str());
  // The single-instance check needs the session bus: GLib connects to it on
  // its own thread while the display opens, instead of after.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) g_object_unref(bus);
      },
      nullptr);
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display");
  g_set_application_name(context.product_name.c_str());
  gtk::GtkApp app(std::move(definition), context);
  return app.run();
}

}  // namespace sorvani::shell
