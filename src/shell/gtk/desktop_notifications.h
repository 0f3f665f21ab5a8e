#pragma once
// The site's notifications as desktop notifications, through the
// freedesktop notification service on the session bus: a click raises the
// program and reaches the page; the page closing one closes it on the desktop.
// Without a bus or a service they are dropped, said once.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sorvani::shell::gtk {

class DesktopNotifications {
 public:
  // `icon` is an icon name; `raise` brings the program's window forward.
  DesktopNotifications(std::string app_name, std::string icon, std::function<void()> raise);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Connects show-notification of a view.
  void watch(WebKitWebView* view);

 private:
  struct Shown;
  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* signal, GVariant* parameters, gpointer self);
  bool connect();
  void show(WebKitNotification* notification);
  void sent(WebKitNotification* notification, guint32 id);
  void clicked(guint32 id);
  void closed_on_desktop(guint32 id, guint32 reason);
  void drop(const char* why);

  std::string app_name_;
  std::string icon_;
  std::function<void()> raise_;
  GDBusConnection* bus_ = nullptr;
  bool tried_ = false;
  bool said_dropped_ = false;
  bool markup_ = false;   // the service reads the body as markup
  bool actions_ = false;  // the service reports clicks as actions
  guint subscription_ = 0;
  // Our notifications the service has, by its id. Each holds a reference.
  std::map<guint32, WebKitNotification*> shown_;
  // Notifications whose Notify call is under way, and whether the page closed one meanwhile.
  std::map<WebKitNotification*, bool> sending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvani::shell::gtk
