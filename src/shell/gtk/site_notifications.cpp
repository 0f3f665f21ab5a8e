#include "shell/gtk/site_notifications.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "shell/gtk/display_server.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/notification_text.h"
#include "util/origin.h"
#include "util/translation.h"

namespace sorvani::shell::gtk {
namespace {

constexpr guint32 kClosedByUser = 2;

// The engine hands a notification's texts over as C strings, which end at
// the first NUL: a page's text with one would lose the rest. In every frame,
// before the page's scripts, the texts given to the constructor and to
// showNotification lose their NULs instead; the rest of the cleaning is the
// program's, on the way to the desktop.
constexpr const char* kWholeTextsScript = R"JS((() => {
  const clean = (value) => (typeof value === "symbol" ? value : String(value).replace(/\0/g, ""));
  const cleanArguments = (args) => {
    if (args.length > 0) args[0] = clean(args[0]);
    const options = args[1];
    if (options !== null && (typeof options === "object" || typeof options === "function")) {
      const body = options.body;
      if (body !== undefined) {
        args[1] = Object.create(options, {body: {value: clean(body), enumerable: true}});
      }
    }
    return args;
  };
  const Original = window.Notification;
  if (typeof Original === "function") {
    window.Notification = new Proxy(Original, {
      construct(target, args, newTarget) {
        return Reflect.construct(target, cleanArguments(Array.from(args)), newTarget);
      },
    });
  }
  const registration = window.ServiceWorkerRegistration && window.ServiceWorkerRegistration.prototype;
  const show = registration && registration.showNotification;
  if (typeof show === "function") {
    registration.showNotification = function showNotification(...args) {
      return show.apply(this, cleanArguments(args));
    };
  }
})();)JS";

struct Release {
  SiteNotifications* notifications;
  std::string site;
};

std::string site_of(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return origin_of(uri ? uri : "");
}

}  // namespace

SiteNotifications::SiteNotifications(std::shared_ptr<DesktopNotifier> notifier, std::function<void()> raise)
    : notifier_(std::move(notifier)), raise_(std::move(raise)) {}

SiteNotifications::~SiteNotifications() {
  for (auto& [site, held] : held_) {
    if (held.timer) g_source_remove(held.timer);
    g_signal_handlers_disconnect_by_data(held.notification, this);
    g_object_unref(held.notification);
  }
  for (auto& [notification, id] : shown_) {
    g_signal_handlers_disconnect_by_data(notification, this);
    g_object_unref(notification);
  }
}

void SiteNotifications::watch(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), this);
  Handle<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(kWholeTextsScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script.get());
}

namespace {

// A window the user is not looking at asks for attention (its urgency hint,
// which task bars show) until it is active again. Wayland has no such hint:
// there the notification itself is what the user sees.
void ask_for_attention(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top) || !is_x11_display(gtk_widget_get_display(top)) || gtk_window_is_active(GTK_WINDOW(top)) ||
      gtk_window_get_urgency_hint(GTK_WINDOW(top)))
    return;
  gtk_window_set_urgency_hint(GTK_WINDOW(top), TRUE);
  g_signal_connect(top, "notify::is-active", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer) {
                     if (!gtk_window_is_active(window)) return;
                     gtk_window_set_urgency_hint(window, FALSE);
                     g_signal_handlers_disconnect_by_data(window, reinterpret_cast<gpointer>(&ask_for_attention));
                   }),
                   reinterpret_cast<gpointer>(&ask_for_attention));
}

}  // namespace

gboolean SiteNotifications::on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  // Handled either way: the engine's own way would bypass the click handling.
  guarded("a notification", [&] {
    static_cast<SiteNotifications*>(self)->arrived(site_of(view), notification);
    ask_for_attention(view);
  });
  return TRUE;
}

bool SiteNotifications::is_held(WebKitNotification* notification) const {
  for (const auto& [site, held] : held_)
    if (held.notification == notification) return true;
  return false;
}

void SiteNotifications::arrived(const std::string& site, WebKitNotification* notification) {
  if (shown_.contains(notification) || is_held(notification)) return;
  const auto now = LaunchGate::Clock::now();
  // Sites quiet for a second need no gate of their own any more.
  std::erase_if(gates_, [&](const auto& gate) { return gate.second.idle(now) && !held_.contains(gate.first); });
  // One is held already: this one comes after it, so it waits too.
  if (held_.contains(site) || !gates_[site].allow(now)) return hold(site, notification);
  show(notification, 0);
}

// The newest waits, for the site's next turn; the one it replaces closes.
void SiteNotifications::hold(const std::string& site, WebKitNotification* notification) {
  Held& held = held_[site];
  if (WebKitNotification* replaced = std::exchange(held.notification, nullptr)) {
    ++held.replaced;
    g_signal_handlers_disconnect_by_data(replaced, this);
    webkit_notification_close(replaced);
    g_object_unref(replaced);
  }
  held.notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
  if (!held.timer) release_later(site);
}

// At the site's next turn.
void SiteNotifications::release_later(const std::string& site) {
  Held& held = held_[site];
  const auto now = LaunchGate::Clock::now();
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(gates_[site].next_open(now) - now);
  held.timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)),
      +[](gpointer data) -> gboolean {
        auto* due = static_cast<Release*>(data);
        guarded("a notification held back", [&] { due->notifications->release(due->site); });
        return G_SOURCE_REMOVE;
      },
      new Release{this, site}, +[](gpointer data) { delete static_cast<Release*>(data); });
}

void SiteNotifications::release(const std::string& site) {
  const auto found = held_.find(site);
  if (found == held_.end()) return;
  found->second.timer = 0;  // this source ends by returning
  // Early by a hair (the timer's milliseconds are rounded): once more.
  if (!gates_[site].allow(LaunchGate::Clock::now())) return release_later(site);
  WebKitNotification* notification = found->second.notification;
  const std::size_t replaced = found->second.replaced;
  held_.erase(found);
  g_signal_handlers_disconnect_by_data(notification, this);
  show(notification, replaced);
  g_object_unref(notification);  // show() took a reference of its own
}

void SiteNotifications::show(WebKitNotification* notification, std::size_t replaced) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  std::string text = notification_body(body ? body : "");
  // Those it replaced are not lost on the user: the count says so.
  if (replaced > 0) text += (text.empty() ? "+" : "\n+") + std::to_string(replaced) + " more from this site";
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
  const auto id = notifier_->send(
      {notification_title(title ? title : ""), std::move(text), {{"default", tr("Open")}}, ""}, std::move(handlers));
  shown_[WEBKIT_NOTIFICATION(g_object_ref(notification))] = id;
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
}

// The page closed it (close(), or a new one with the same tag): on the
// desktop, or before it got there.
void SiteNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  guarded("a closed notification", [&] {
    auto* notifications = static_cast<SiteNotifications*>(self);
    for (auto it = notifications->held_.begin(); it != notifications->held_.end(); ++it) {
      if (it->second.notification != notification) continue;
      if (it->second.timer) g_source_remove(it->second.timer);
      notifications->held_.erase(it);
      g_signal_handlers_disconnect_by_data(notification, notifications);
      g_object_unref(notification);
      return;
    }
    const auto found = notifications->shown_.find(notification);
    if (found != notifications->shown_.end()) notifications->notifier_->close(found->second);
    notifications->forget(notification);
  });
}

void SiteNotifications::clicked(WebKitNotification* notification) {
  if (raise_) raise_();
  webkit_notification_clicked(notification);
}

void SiteNotifications::closed_on_desktop(WebKitNotification* notification, guint32 reason) {
  shown_.erase(notification);
  auto held = take(notification);  // the reference shown_ had
  // A service without actions reports a click only as the user closing it.
  if (!notifier_->reports_actions() && reason == kClosedByUser) clicked(notification);
  g_signal_handlers_disconnect_by_data(notification, this);
  webkit_notification_close(notification);
}

void SiteNotifications::not_shown(WebKitNotification* notification, const DesktopNotifier::Failure& failure) {
  if (!failure.no_service) {
    std::fprintf(stderr, "sorvani: a notification was not shown: %s\n", failure.why.c_str());
  } else if (!said_dropped_) {
    said_dropped_ = true;
    std::fprintf(stderr, "sorvani: the site's notifications are not shown: %s\n", failure.why.c_str());
  }
  forget(notification);
}

void SiteNotifications::forget(WebKitNotification* notification) {
  g_signal_handlers_disconnect_by_data(notification, this);
  const auto found = shown_.find(notification);
  if (found == shown_.end()) return;
  shown_.erase(found);
  g_object_unref(notification);
}

}  // namespace sorvani::shell::gtk
