/*
 * Mirrors the Settings portal's colour scheme into the default GtkSettings, entirely through
 * asynchronous D-Bus calls. The session bus arrives in on_bus, which subscribes to changes and
 * then asks for the present value. The answer in on_read and the later signals in on_changed both
 * end in apply, where the GTK property is written. A portal that does not know the first method is
 * asked again by the older one.
 */
#include "shell/gtk/color_scheme.h"

#include <gtk/gtk.h>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 kPreferDark = 1;
constexpr guint32 kPreferLight = 2;

// The portal wraps the value in one or two variants, depending on its version.
void apply(GVariant* value) {
  // Takes a reference of its own, so that the loop can release each layer alike while the caller
  // keeps its own. A uint32 1 inside two variants is unwrapped twice, and the 1 then turns the
  // dark property on.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    // Only 1 and 2 write the property; 0 or an unknown number writes nothing.
    if (scheme == kPreferDark || scheme == kPreferLight)
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   scheme == kPreferDark ? TRUE : FALSE, nullptr);
  }
  g_variant_unref(inner);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer) {
  guarded("the desktop's colour scheme", [&] {
    // g_variant_get needs a value that fits its format string, so a signal of another shape is
    // dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The strings point into parameters and are not freed; value is a new reference, released
    // below whether or not the key matched.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) apply(value);
    g_variant_unref(value);
  });
}

void ask(GDBusConnection* bus, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Non-null data marks the ReadOne request. The fallback to Read passes null, so a second
  // unknown-method error ends there instead of asking again.
  const bool one = data != nullptr;
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  guarded("the desktop's colour scheme", [&] {
    if (reply) {
      GVariant* value = g_variant_get_child_value(reply, 0);
      apply(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    } else if (one && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      ask(G_DBUS_CONNECTION(source), "Read");  // a portal older than ReadOne
    }
  });
}

void ask(GDBusConnection* bus, const char* method) {
  const bool one = g_strcmp0(method, "ReadOne") == 0;
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read,
                         one ? GINT_TO_POINTER(1) : nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);  // the shared connection, kept for the program's life
  GErrorPtr error(raw);
  if (!bus) return;
  guarded("the desktop's colour scheme", [&] {
    // From any sender: the portal's own name is not the sender a signal carries.
    g_dbus_connection_signal_subscribe(bus, nullptr, kSettings, "SettingChanged", kPortalPath, kNamespace,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
    // The subscription comes first, so a change made while this question is under way still
    // reaches on_changed.
    ask(bus, "ReadOne");
  });
}

}  // namespace

void follow_desktop_color_scheme() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr); }

}  // namespace sorvani::shell::gtk
