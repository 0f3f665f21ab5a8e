#pragma once
// The GTK 3 / WebKitGTK application: its lifetime, from the hand-over to a
// running instance to the last flush at quit, and its windows.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_definition.h"
#include "shell/call_router.h"
#include "shell/gtk/desktop_notifier.h"
#include "shell/gtk/downloads_panel.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/unread_badge.h"
#include "shell/gtk/web_window.h"
#include "shell/task_pool.h"

namespace sorvani::shell::gtk {

class GtkApp final : public App, private WindowHost {
 public:
  GtkApp(AppDefinition definition, const HostContext& context);
  ~GtkApp() override;

  Status run();

  Result<std::shared_ptr<Window>> build_window(WindowOptions options) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  void spawn(Task task) override;
  void quit() override;
  DownloadTracker& downloads() override { return downloads_panel_; }

 private:
  // WindowHost; main thread.
  const HostContext& context() const override { return context_; }
  Status open_in_browser(const std::string& uri) override;
  bool is_own_site(const std::string& uri) const override;
  bool close_requested(const std::shared_ptr<WebWindow>& window) override;
  void window_destroyed(WebWindow* window) override;
  void view_replaced(const std::shared_ptr<WebWindow>& window) override;

  std::shared_ptr<WebWindow> first_window();
  std::shared_ptr<WebWindow> window_for_view(WebKitWebView* view);
  void menu_event(std::string id, std::shared_ptr<Window> window);
  // Shows, un-minimizes and raises every window.
  void present_windows();
  // A start with --hidden: the main window appears only minimized, where no
  // tray can bring it back.
  void reveal_minimized();
  // Another launch of the program handed over to this one.
  void launched_again();
  void prepare_web_context();
  void add_keys_and_menu(const std::shared_ptr<WebWindow>& window);
  void close_web_views();

  AppDefinition definition_;
  const HostContext& context_;
  TaskPool pool_;
  CallRouter router_;
  bool automation_ = false;
  // Started with --hidden (at login): the window stays in the tray.
  bool start_hidden_ = false;
  SingleInstance instance_;
  GObjectPtr<WebKitWebContext> web_context_;
  bool quitting_ = false;
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  std::shared_ptr<DesktopNotifier> notifier_ =
      std::make_shared<DesktopNotifier>(context_.product_name, context_.identifier);
  DownloadsPanel downloads_panel_{notifier_};
  Tray tray_{context_,
             {[this] { present_windows(); }, [this] { quit(); },
              [this](bool in_a_tray) {
                if (!in_a_tray) reveal_minimized();
              }}};
  UnreadBadge unread_{context_.identifier + ".desktop",
                      [this](std::optional<std::uint32_t> count) { tray_.show_unread(count); }};
};

}  // namespace sorvani::shell::gtk
