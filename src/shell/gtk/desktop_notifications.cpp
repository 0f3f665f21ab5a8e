/*
 * Carries web views' notifications to the desktop notifier and brings clicks, closings and
 * failures back to the page. An entry in shown_ pairs a notification with the notifier's id and
 * owns one reference to it. Whichever side ends the notification, its entry, its "closed" handler
 * and that reference go together. The notifier may outlive this object, so the handlers given to
 * it check that both the object and the entry still exist.
 */
#include "shell/gtk/desktop_notifications.h"

#include <cstdio>
#include <string>
#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

constexpr guint32 kClosedByUser = 2;

}  // namespace

DesktopNotifications::DesktopNotifications(std::shared_ptr<DesktopNotifier> notifier, std::function<void()> raise)
    : notifier_(std::move(notifier)), raise_(std::move(raise)) {}

DesktopNotifications::~DesktopNotifications() {
  // A page may close its notification after this object is gone, so the signal handlers, which
  // carry a bare this, go before the references.
  for (auto& [notification, id] : shown_) {
    g_signal_handlers_disconnect_by_data(notification, this);
    g_object_unref(notification);
  }
}

void DesktopNotifications::watch(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), this);
}

gboolean DesktopNotifications::on_show(WebKitWebView*, WebKitNotification* notification, gpointer self) {
  // Handled either way: the engine's own way would bypass the click handling.
  guarded("a notification", [&] { static_cast<DesktopNotifications*>(self)->show(notification); });
  return TRUE;
}

void DesktopNotifications::show(WebKitNotification* notification) {
  // A second pass for the same notification would overwrite its id, take another reference and
  // connect "closed" twice.
  if (shown_.contains(notification)) return;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // The handlers' notification is ours for as long as it is in shown_.
  auto ours = [this, alive = std::weak_ptr<bool>(alive_), notification] {
    return !alive.expired() && shown_.contains(notification);
  };
  DesktopNotifier::Handlers handlers;
  handlers.action = [this, ours, notification](const std::string& action) {
    if (ours() && action == "default") clicked(notification);
  };
  handlers.closed = [this, ours, notification](guint32 reason) {
    if (ours()) closed_on_desktop(notification, reason);
  };
  handlers.failed = [this, ours, notification](const DesktopNotifier::Failure& failure) {
    if (ours()) not_shown(notification, failure);
  };
  const auto id =
      notifier_->send({title ? title : "", body ? body : "", {{"default", "Open"}}, ""}, std::move(handlers));
  // send() runs no handler before it returns, so the entry is in place by the time ours() is first
  // asked.
  shown_[WEBKIT_NOTIFICATION(g_object_ref(notification))] = id;
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
}

// The page closed it (close(), or a new one with the same tag).
void DesktopNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  guarded("a closed notification", [&] {
    auto* notifications = static_cast<DesktopNotifications*>(self);
    // The id is read before forget(), which drops the entry holding it.
    const auto found = notifications->shown_.find(notification);
    if (found != notifications->shown_.end()) notifications->notifier_->close(found->second);
    notifications->forget(notification);
  });
}

void DesktopNotifications::clicked(WebKitNotification* notification) {
  if (raise_) raise_();
  webkit_notification_clicked(notification);
}

void DesktopNotifications::closed_on_desktop(WebKitNotification* notification, guint32 reason) {
  // With the entry gone first, a page that closes the notification while handling the click finds
  // nothing here to close or release again; held keeps the object alive to the end.
  shown_.erase(notification);
  auto held = take(notification);  // the reference shown_ had
  // A service without actions reports a click only as the user closing it.
  if (!notifier_->reports_actions() && reason == kClosedByUser) clicked(notification);
  // Disconnected before the close, whose "closed" signal would otherwise lead back into
  // on_page_closed.
  g_signal_handlers_disconnect_by_data(notification, this);
  webkit_notification_close(notification);
}

void DesktopNotifications::not_shown(WebKitNotification* notification, const DesktopNotifier::Failure& failure) {
  // A refused notice is reported each time, a missing service only once for this object.
  if (!failure.no_service) {
    std::fprintf(stderr, "sorvani: a notification was not shown: %s\n", failure.why.c_str());
  } else if (!said_dropped_) {
    said_dropped_ = true;
    std::fprintf(stderr, "sorvani: the site's notifications are not shown: %s\n", failure.why.c_str());
  }
  forget(notification);
}

void DesktopNotifications::forget(WebKitNotification* notification) {
  g_signal_handlers_disconnect_by_data(notification, this);
  // The reference belongs to the entry, so it is released only when an entry was found; a repeated
  // call does no harm to the count.
  const auto found = shown_.find(notification);
  if (found == shown_.end()) return;
  shown_.erase(found);
  g_object_unref(notification);
}

}  // namespace sorvani::shell::gtk
