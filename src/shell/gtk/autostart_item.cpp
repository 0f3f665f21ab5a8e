/*
 * Keeps a check item and the autostart entry in step, with the entry as the source of truth. A
 * click reaches toggled(), which enables or disables the entry; a change of the file reaches
 * on_changed(). Both end in show_state(), which reads the entry again and sets check mark, label
 * and sensitivity from it, so no separate copy of the state can go stale.
 */
#include "shell/gtk/autostart_item.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/autostart_entry.h"
#include "util/program_folder.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

const char* label(AutostartState state) {
  // Something that is not the program's own entry stands at its name: the
  // user's, from another tool; it is neither read as on nor changed.
  // TRANSLATORS: a tray menu item; the autostart entry there is another tool's.
  if (state == AutostartState::Foreign) return tr("Start at login (set up elsewhere)");
  // TRANSLATORS: a check item of the tray menu.
  return tr("Start at login");
}

// What a login starts: the program's launcher, or the running program.
std::string program_path(const std::vector<std::string>& launcher_paths) {
  // Takes the error that exists() would otherwise throw, so a candidate that cannot be examined is
  // passed over. The first existing launcher in the list wins.
  std::error_code ec;
  for (const auto& launcher : from_program_folder(launcher_paths))
    if (std::filesystem::exists(launcher, ec)) return launcher.string();
  return running_program().string();
}

class AutostartItem {
 public:
  AutostartItem(GtkWidget* item, AutostartEntry entry) : item_(item), entry_(std::move(entry)) {
    auto file = take(g_file_new_for_path(entry_.path().c_str()));
    monitor_ = take(g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
    // Without a monitor the item still works, but it no longer follows changes made elsewhere.
    if (monitor_) g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_changed), this);
    // Connected before show_state(), which needs this handler's id to block it.
    toggled_ = g_signal_connect(item_, "toggled", G_CALLBACK(on_toggled), this);
    show_state();
  }
  ~AutostartItem() {
    if (!monitor_) return;
    // The handler holds a bare pointer to this object, so it must be gone before the object is,
    // even if the monitor lives on through another reference.
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    g_file_monitor_cancel(monitor_.get());
  }
  AutostartItem(const AutostartItem&) = delete;
  AutostartItem& operator=(const AutostartItem&) = delete;

 private:
  static void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
    guarded("the autostart entry's state", [&] { static_cast<AutostartItem*>(self)->show_state(); });
  }

  static void on_toggled(GtkCheckMenuItem*, gpointer self) {
    guarded("Start at login", [&] { static_cast<AutostartItem*>(self)->toggled(); });
  }

  void toggled() {
    const bool on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item_));
    if (Status done = on ? entry_.enable() : entry_.disable(); !done)
      std::fprintf(stderr, "sorvani: start at login: %s\n", done.error_message().c_str());
    // Also runs after a failure: the click has already flipped the check mark, and this puts it
    // back to what the entry really says.
    show_state();
  }

  void show_state() {
    const AutostartState state = entry_.state();
    // Setting the check mark emits "toggled" when it changes. Unblocked, a mere refresh would call
    // toggled() and alter the entry as if the user had clicked.
    g_signal_handler_block(item_, toggled_);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item_), state == AutostartState::On);
    g_signal_handler_unblock(item_, toggled_);
    gtk_menu_item_set_label(GTK_MENU_ITEM(item_), label(state));
    gtk_widget_set_sensitive(item_, state != AutostartState::Foreign);
  }

  GtkWidget* item_;
  AutostartEntry entry_;
  GObjectPtr<GFileMonitor> monitor_;
  gulong toggled_ = 0;
};

}  // namespace

GtkWidget* new_autostart_item(const HostContext& context) {
  GtkWidget* item = gtk_check_menu_item_new_with_label(label(AutostartState::Off));
  auto* owner = new AutostartItem(item, AutostartEntry(g_get_user_config_dir(), context.identifier,
                                                       context.product_name, program_path(context.launcher_paths)));
  // The menu item owns its AutostartItem, which is deleted along with it; callers have just the
  // widget to manage.
  g_object_set_data_full(G_OBJECT(item), "sorvani-autostart", owner,
                         [](gpointer data) { delete static_cast<AutostartItem*>(data); });
  return item;
}

}  // namespace sorvani::shell::gtk
