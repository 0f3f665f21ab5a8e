/*
 * Sends notices to the desktop's notification service and routes its answers to each notice's
 * handlers. A notice lives in entries_ under our id and moves from waiting to sending to shown.
 * Until the bus and the service's capabilities are known, ids queue in waiting_; connected() then
 * sends them in order. sent() links the service's number to our id in by_service_id_, through
 * which on_signal finds the notice. Pending calls hold only a weak pointer, so the notifier can be
 * destroyed while they are under way.
 */
#include "shell/gtk/desktop_notifier.h"

#include <algorithm>
#include <memory>

#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

using Weak = std::weak_ptr<DesktopNotifier>;

// The user data of one Notify call, allocated for it and freed by its reply callback.
struct Sending {
  Weak notifier;
  DesktopNotifier::Id id;
};

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::string icon)
    : app_name_(std::move(app_name)), icon_(std::move(icon)) {}

DesktopNotifier::~DesktopNotifier() {
  // Unsubscribing also lets GLib free the weak pointer that was given to the subscription.
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

DesktopNotifier::Id DesktopNotifier::send(Notice notice, Handlers handlers) {
  const Id id = next_id_++;
  // The entry has to exist before notify(), which looks it up by id.
  entries_[id] = Entry{Stage::waiting, std::move(notice), std::move(handlers)};
  if (bus_) {
    notify(id);
  } else {
    // Queued before connect(), which does nothing if an attempt is already running; that attempt
    // will then take this id along.
    waiting_.push_back(id);
    connect();
  }
  return id;
}

void DesktopNotifier::close(Id id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  switch (entry.stage) {
    case Stage::waiting:
      // Nothing has reached the service yet, so forgetting the id in both places is enough.
      std::erase(waiting_, id);
      entries_.erase(found);
      return;
    case Stage::sending:
      // Closed once the service has given it a number.
      entry.closed = true;
      // No handler may run after close(). The entry itself stays, because sent() needs its closed
      // mark to take the notice down.
      entry.handlers = {};
      return;
    case Stage::shown:
      // The link goes first, so the NotificationClosed that the service sends in answer finds no
      // notice and calls no handler.
      by_service_id_.erase(entry.service_id);
      close_on_desktop(entry.service_id);
      entries_.erase(found);
      return;
  }
}

// The bus, then the service's capabilities; the notices wait meanwhile.
void DesktopNotifier::connect() {
  // One attempt at a time: connecting_ holds until connected() reports either outcome.
  if (bus_ || connecting_) return;
  connecting_ = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Weak(weak_from_this()));
}

void DesktopNotifier::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the pointer allocated in connect(), so it is freed on the early return as well.
  std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
  GError* raw = nullptr;
  auto bus = take(g_bus_get_finish(result, &raw));
  GErrorPtr error(raw);
  if (!bus) {
    if (auto self = weak->lock())
      guarded("the session bus", [&] { self->connected(nullptr, nullptr, error ? error->message : "no session bus"); });
    return;
  }
  // The weak pointer is passed on to on_capabilities, which becomes its owner.
  g_dbus_connection_call(bus.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_capabilities, weak.release());
}

void DesktopNotifier::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  // connected() only reads the reply, and a null one tells it that the call failed. The release
  // below happens even when the notifier is gone.
  if (auto self = weak->lock())
    guarded("the notification service", [&] {
      self->connected(G_DBUS_CONNECTION(source), reply, error ? error->message : "no notification service");
    });
  if (reply) g_variant_unref(reply);
}

void DesktopNotifier::connected(GDBusConnection* bus, GVariant* capabilities, const std::string& why) {
  // Cleared before any failed handler runs, so that a handler which sends a new notice can start
  // another attempt. The queue is emptied by exchange for the same reason: the new id lands in a
  // fresh waiting_, not in the list being walked.
  connecting_ = false;
  if (!capabilities) {
    // The next notice tries again: the service may have come since.
    for (const Id id : std::exchange(waiting_, {})) fail(id, {true, why});
    return;
  }
  GVariantIter* names = nullptr;
  g_variant_get(capabilities, "(as)", &names);
  const char* name = nullptr;
  while (g_variant_iter_loop(names, "&s", &name)) {
    if (g_str_equal(name, "body-markup")) markup_ = true;
    if (g_str_equal(name, "actions")) actions_ = true;
  }
  g_variant_iter_free(names);
  // send() takes a set bus_ to mean ready, so it is set only after markup_ and actions_ are known.
  bus_ = borrow(bus);
  // Subscribed before the queue is sent, so no answer to those notices is missed. The null signal
  // name lets both ActionInvoked and NotificationClosed through to on_signal.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
          gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock())
          guarded("the notification service", [&] { self->on_signal(signal, parameters); });
      },
      new Weak(weak_from_this()), +[](gpointer data) { delete static_cast<Weak*>(data); });
  for (const Id id : std::exchange(waiting_, {})) notify(id);
}

void DesktopNotifier::notify(Id id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.stage = Stage::sending;
  // The text leaves the entry here, since only the handlers are needed from now on. When markup_
  // is set, a body such as "R&D" has its ampersand escaped so that it still reads as typed.
  const Notice notice = std::exchange(entry.notice, {});
  // Text is shown as text, never as markup.
  GCharPtr body(markup_ ? g_markup_escape_text(notice.body.c_str(), -1) : g_strdup(notice.body.c_str()));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The service takes a flat list of key and label in turn: the pair default and Open becomes two
  // neighbouring strings.
  for (const auto& [key, label] : notice.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon_.c_str()));
  if (!notice.category.empty())
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string(notice.category.c_str()));

  // The 0 means that no earlier notification is replaced, and the -1 leaves the expiry time to the
  // service. The builders are used up by g_variant_new.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), guint32(0), icon_.c_str(), notice.summary.c_str(), body.get(),
                    &actions, &hints, gint32(-1)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        // Stays 0 when the call fails, which sent() reads as not shown.
        guint32 service_id = 0;
        std::string why = error ? error->message : "no reply";
        if (reply) {
          g_variant_get(reply, "(u)", &service_id);
          g_variant_unref(reply);
          why = "the service gave it no number";
        }
        if (auto self = sending->notifier.lock())
          guarded("a sent notification", [&] { self->sent(sending->id, service_id, why); });
      },
      new Sending{weak_from_this(), id});
}

void DesktopNotifier::sent(Id id, guint32 service_id, const std::string& why) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // close() came while the call was under way. Only now is there a number to close by, and a 0
  // means that nothing appeared.
  if (found->second.closed) {
    entries_.erase(found);
    if (service_id != 0) close_on_desktop(service_id);
    return;
  }
  // The service had already answered once, so this counts as a notice refused rather than as no
  // service.
  if (service_id == 0) return fail(id, {false, why});
  found->second.stage = Stage::shown;
  found->second.service_id = service_id;
  by_service_id_[service_id] = id;
}

void DesktopNotifier::fail(Id id, Failure failure) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // Handlers are moved out and the entry erased before the call, so the handler can send or close
  // notices without upsetting the maps.
  const Handlers handlers = std::move(found->second.handlers);
  entries_.erase(found);
  if (handlers.failed) handlers.failed(failure);
}

void DesktopNotifier::on_signal(const char* signal, GVariant* parameters) {
  if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 service_id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &service_id, &action);
    const auto shown = by_service_id_.find(service_id);
    // A number we have not recorded is ignored. An action leaves the entry in place, as the notice
    // ends only with its closing signal.
    if (shown == by_service_id_.end()) return;
    // A copy: the handler may close its own notice.
    const auto handler = entries_.at(shown->second).handlers.action;
    if (handler) handler(action);
  } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 service_id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &service_id, &reason);
    const auto shown = by_service_id_.find(service_id);
    if (shown == by_service_id_.end()) return;
    // Both maps hold a shown notice together, so the entry is there. If our notice 3 was given
    // number 41, the signal (41, 2) finds 3, removes both records and then calls closed with 2.
    const auto found = entries_.find(shown->second);
    by_service_id_.erase(shown);
    const Handlers handlers = std::move(found->second.handlers);
    entries_.erase(found);
    if (handlers.closed) handlers.closed(reason);
  }
}

// Used only for numbers the service has given, so bus_ is set. The reply is not awaited, since our
// records are already gone.
void DesktopNotifier::close_on_desktop(guint32 service_id) {
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", service_id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
}

}  // namespace sorvani::shell::gtk
