#include "shell/gtk/unread_badge.h"

#include <gio/gio.h>

#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/unread_count.h"

namespace sorvani::shell::gtk {

UnreadBadge::UnreadBadge(std::string desktop_file_id, ShowOnTray show_on_tray)
    : app_uri_("application://" + std::move(desktop_file_id)), show_on_tray_(std::move(show_on_tray)) {
  // Any path of the program's own; docks go by the application's address.
  object_path_ = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri_.c_str()));
}

void UnreadBadge::follow_titles(WebKitWebView* view, std::function<bool(const std::string& uri)> own_site) {
  struct Follow {
    UnreadBadge* badge;
    std::function<bool(const std::string&)> own_site;
  };
  g_signal_connect_data(
      view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
        auto* follow = static_cast<Follow*>(data);
        guarded("the unread count", [&] {
          const char* title = webkit_web_view_get_title(v);
          const char* uri = webkit_web_view_get_uri(v);
          const bool own = uri && follow->own_site(uri);
          follow->badge->title_count(own && title ? unread_count_in_title(title) : std::nullopt);
        });
      }),
      new Follow{this, std::move(own_site)}, +[](gpointer data, GClosure*) { delete static_cast<Follow*>(data); },
      GConnectFlags(0));
}

void UnreadBadge::title_count(std::optional<std::uint32_t> count) {
  title_ = count;
  publish();
}

void UnreadBadge::page_count(std::uint32_t count) {
  page_ = count;
  // A clear clears: the title's count counts again from its next change.
  if (count == 0) {
    page_.reset();
    title_.reset();
  }
  publish();
}

void UnreadBadge::publish() {
  std::optional<std::uint32_t> count = page_ ? page_ : title_;
  if (count == 0u) count.reset();
  if (shown_ == count) return;
  shown_ = count;
  if (show_on_tray_) show_on_tray_(count);

  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) return;  // no session bus: no dock to tell
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  g_dbus_connection_emit_signal(bus.get(), nullptr, object_path_.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), nullptr);
}

}  // namespace sorvani::shell::gtk
