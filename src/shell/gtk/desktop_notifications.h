#pragma once
// The site's notifications as desktop notifications, through the program's
// notifier: a click raises the program and reaches the page; the page closing
// one closes it on the desktop. Without a bus or a service they are dropped,
// said once.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>

#include "shell/gtk/desktop_notifier.h"

namespace sorvani::shell::gtk {

class DesktopNotifications {
 public:
  // `raise` brings the program's window forward.
  DesktopNotifications(std::shared_ptr<DesktopNotifier> notifier, std::function<void()> raise);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Connects show-notification of a view.
  void watch(WebKitWebView* view);

 private:
  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  void show(WebKitNotification* notification);
  void clicked(WebKitNotification* notification);
  void closed_on_desktop(WebKitNotification* notification, guint32 reason);
  void not_shown(WebKitNotification* notification, const DesktopNotifier::Failure& failure);
  void forget(WebKitNotification* notification);

  std::shared_ptr<DesktopNotifier> notifier_;
  std::function<void()> raise_;
  bool said_dropped_ = false;
  // Ours on the desktop or on their way there, by the notifier's id. Each holds a reference.
  std::map<WebKitNotification*, DesktopNotifier::Id> shown_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvani::shell::gtk
