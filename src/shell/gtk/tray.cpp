#include "shell/gtk/tray.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "shell/gtk/autostart_item.h"
#include "shell/gtk/display_server.h"
#include "shell/gtk/main_thread.h"
#include "util/staged_file.h"
#include "util/translation.h"

#ifdef SORVANI_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace sorvani::shell::gtk {

Tray::Tray(const HostContext& context, Actions actions) : context_(context), actions_(std::move(actions)) {}

void Tray::on_show(GtkMenuItem*, gpointer self) {
  guarded("the tray's Show", [&] { static_cast<Tray*>(self)->actions_.show_windows(); });
}

void Tray::on_quit(GtkMenuItem*, gpointer self) {
  guarded("the tray's Quit", [&] { static_cast<Tray*>(self)->actions_.quit(); });
}

// The indicator registers with the desktop's tray host, if there is one,
// and says how that went; without one it says so at once.
void Tray::on_connection_changed(GObject*, gboolean connected, gpointer self) {
  guarded("the tray's host", [&] { static_cast<Tray*>(self)->actions_.in_a_tray(connected); });
}

#ifdef SORVANI_HAVE_APPINDICATOR
void Tray::show() {
  // The indicator takes an icon by name from a folder; put the embedded image there.
  const std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "tray";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Put in place of whatever is there, never written through it: a pipe or a
  // link at that name must neither hang the program nor lead elsewhere.
  auto staged = StagedFile::create(folder.string(), 0644);
  Status written = staged ? staged->write_all(context_.tray.icon_png) : Status(staged.error());
  if (written) written = staged->replace((folder / "sorvani-tray.png").string());
  if (!written) std::fprintf(stderr, "sorvani: the tray icon's image: %s\n", written.error_message().c_str());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  AppIndicator* indicator =
      app_indicator_new(context_.identifier.c_str(), "sorvani-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // With no tray host on the bus the library falls back to an X11 tray icon,
  // which a Wayland display cannot show (GTK complains instead).
  if (!is_x11_display(gdk_display_get_default())) APP_INDICATOR_GET_CLASS(indicator)->fallback = nullptr;
  app_indicator_set_icon_theme_path(indicator, folder.c_str());
  app_indicator_set_title(indicator, context_.product_name.c_str());
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label(tr("Show"));
  GtkWidget* quit = gtk_menu_item_new_with_label(tr("Quit"));
  g_signal_connect(show, "activate", G_CALLBACK(on_show), this);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), new_autostart_item(context_));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), this);
  G_GNUC_END_IGNORE_DEPRECATIONS
  indicator_ = G_OBJECT(indicator);
}

void Tray::show_unread(std::optional<std::uint32_t> count) {
  if (!indicator_) return;
  const std::string label = count ? std::to_string(*count) : "";
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app_indicator_set_label(APP_INDICATOR(indicator_), label.c_str(), "99999");
  G_GNUC_END_IGNORE_DEPRECATIONS
}
#else
void Tray::show() { actions_.in_a_tray(false); }
void Tray::show_unread(std::optional<std::uint32_t>) {}
#endif

}  // namespace sorvani::shell::gtk
