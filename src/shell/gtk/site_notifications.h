#pragma once
// The site's notifications as desktop notifications, through the program's
// notifier: a click raises the program and reaches the page; the page closing
// one closes it on the desktop. Without a bus or a service they are dropped,
// said once.
//
// A page chooses their words and how many: the title and body are cut to what
// a desktop shows and cleaned of control and direction characters
// (util/notification_text.h), and each site gets a few on the desktop per
// second. Those that come faster are held back, the newest in place of the
// ones before it, and shown when the site's turn comes, saying how many more
// there were; those it replaced close in the page as if the desktop had
// dismissed them.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/gtk/desktop_notifier.h"
#include "shell/launch_gate.h"

namespace sorvani::shell::gtk {

class SiteNotifications {
 public:
  // At most this many of one site's notifications reach the desktop per second.
  static constexpr std::size_t kPerSecond = 3;

  // `raise` brings the program's window forward.
  SiteNotifications(std::shared_ptr<DesktopNotifier> notifier, std::function<void()> raise);
  ~SiteNotifications();
  SiteNotifications(const SiteNotifications&) = delete;
  SiteNotifications& operator=(const SiteNotifications&) = delete;

  // Connects show-notification of a view, and has its pages hand texts with a
  // NUL over whole (the engine's texts end at the first one).
  void watch(WebKitWebView* view);

 private:
  // The newest of a site's notifications waiting for its turn.
  struct Held {
    WebKitNotification* notification = nullptr;  // holds a reference
    std::size_t replaced = 0;                    // earlier ones it stands for
    guint timer = 0;
  };

  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  void arrived(const std::string& site, WebKitNotification* notification);
  void hold(const std::string& site, WebKitNotification* notification);
  void release_later(const std::string& site);
  void release(const std::string& site);
  void show(WebKitNotification* notification, std::size_t replaced);
  void clicked(WebKitNotification* notification);
  void closed_on_desktop(WebKitNotification* notification, guint32 reason);
  void not_shown(WebKitNotification* notification, const DesktopNotifier::Failure& failure);
  void forget(WebKitNotification* notification);
  bool is_held(WebKitNotification* notification) const;

  std::shared_ptr<DesktopNotifier> notifier_;
  std::function<void()> raise_;
  bool said_dropped_ = false;
  // Ours on the desktop or on their way there, by the notifier's id. Each holds a reference.
  std::map<WebKitNotification*, DesktopNotifier::Id> shown_;
  std::map<std::string, LaunchGate> gates_;  // by site
  std::map<std::string, Held> held_;         // by site
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvani::shell::gtk
