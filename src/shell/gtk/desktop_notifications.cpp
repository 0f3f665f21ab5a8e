#include "shell/gtk/desktop_notifications.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr guint32 kClosedByUser = 2;
constexpr int kCallTimeoutMs = 5000;

struct Sending {
  DesktopNotifications* self;
  std::weak_ptr<bool> alive;
  WebKitNotification* notification;  // a reference of ours
};

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string icon, std::function<void()> raise)
    : app_name_(std::move(app_name)), icon_(std::move(icon)), raise_(std::move(raise)) {}

DesktopNotifications::~DesktopNotifications() {
  for (auto& [id, notification] : shown_) {
    g_signal_handlers_disconnect_by_data(notification, this);
    g_object_unref(notification);
  }
  for (auto& [notification, closed] : sending_) g_signal_handlers_disconnect_by_data(notification, this);
  if (bus_) {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

void DesktopNotifications::watch(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), this);
}

void DesktopNotifications::drop(const char* why) {
  if (said_dropped_) return;
  said_dropped_ = true;
  std::fprintf(stderr, "sorvani: the site's notifications are not shown: %s\n", why);
}

// Once, at the first notification: the bus, the service's capabilities, its signals.
bool DesktopNotifications::connect() {
  if (tried_) return bus_ != nullptr;
  tried_ = true;
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr error(raw);
  if (!bus) {
    drop(error ? error->message : "no session bus");
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
  error.reset(raw);
  if (!reply) {
    g_object_unref(bus);
    drop(error ? error->message : "no notification service");
    return false;
  }
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const char* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (g_str_equal(capability, "body-markup")) markup_ = true;
    if (g_str_equal(capability, "actions")) actions_ = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  bus_ = bus;
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kInterface, nullptr, kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  return true;
}

gboolean DesktopNotifications::on_show(WebKitWebView*, WebKitNotification* notification, gpointer self) {
  // Handled either way: the engine's own way would bypass the click handling.
  guarded("a notification", [&] { static_cast<DesktopNotifications*>(self)->show(notification); });
  return TRUE;
}

void DesktopNotifications::show(WebKitNotification* notification) {
  if (!connect()) return;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // The page's text is shown as text, never as markup.
  GCharPtr shown_body(markup_ ? g_markup_escape_text(body ? body : "", -1) : g_strdup(body ? body : ""));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon_.c_str()));

  sending_[notification] = false;
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
  auto* sending = new Sending{this, alive_, WEBKIT_NOTIFICATION(g_object_ref(notification))};
  g_dbus_connection_call(
      bus_, kService, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), guint32(0), icon_.c_str(), title ? title : "",
                    shown_body.get(), &actions, &hints, gint32(-1)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sending> done(static_cast<Sending*>(data));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        guint32 id = 0;
        if (reply) {
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
        } else {
          std::fprintf(stderr, "sorvani: a notification was not shown: %s\n", error ? error->message : "no reply");
        }
        if (!done->alive.expired()) guarded("a shown notification", [&] { done->self->sent(done->notification, id); });
        g_object_unref(done->notification);
      },
      sending);
}

void DesktopNotifications::sent(WebKitNotification* notification, guint32 id) {
  const auto found = sending_.find(notification);
  const bool closed_meanwhile = found != sending_.end() && found->second;
  if (found != sending_.end()) sending_.erase(found);
  if (id == 0 || closed_meanwhile) {
    g_signal_handlers_disconnect_by_data(notification, this);
    if (id != 0 && bus_)
      g_dbus_connection_call(bus_, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
    return;
  }
  shown_[id] = WEBKIT_NOTIFICATION(g_object_ref(notification));
}

// The page closed it (close(), or a new one with the same tag).
void DesktopNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  guarded("a closed notification", [&] {
    auto* notifications = static_cast<DesktopNotifications*>(self);
    g_signal_handlers_disconnect_by_data(notification, self);
    if (auto sending = notifications->sending_.find(notification); sending != notifications->sending_.end()) {
      sending->second = true;
      return;
    }
    for (auto it = notifications->shown_.begin(); it != notifications->shown_.end(); ++it) {
      if (it->second != notification) continue;
      const guint32 id = it->first;
      notifications->shown_.erase(it);
      g_dbus_connection_call(notifications->bus_, kService, kPath, kInterface, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                             nullptr, nullptr);
      g_object_unref(notification);
      return;
    }
  });
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<DesktopNotifications*>(self);
  guarded("the notification service", [&] {
    if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (g_str_equal(action, "default")) notifications->clicked(id);
    } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      notifications->closed_on_desktop(id, reason);
    }
  });
}

void DesktopNotifications::clicked(guint32 id) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  if (raise_) raise_();
  webkit_notification_clicked(found->second);
}

void DesktopNotifications::closed_on_desktop(guint32 id, guint32 reason) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  WebKitNotification* notification = found->second;
  shown_.erase(found);
  // A service without actions reports a click only as the user closing it.
  if (!actions_ && reason == kClosedByUser) {
    if (raise_) raise_();
    webkit_notification_clicked(notification);
  }
  g_signal_handlers_disconnect_by_data(notification, this);
  webkit_notification_close(notification);
  g_object_unref(notification);
}

}  // namespace sorvani::shell::gtk
