#include "shell/early_hand_over.h"

#include <gio/gio.h>

#include "shell/gtk/glib_ptr.h"
#include "shell/launch_flags.h"

namespace sorvani::shell {
namespace {

// The bus answers at once; a bus that does not is not waited on for long.
constexpr gint kNameTimeoutMs = 1000;
// The running instance answers once its windows are shown; one that does not
// in this time is taken as gone, and this launch starts as the first.
constexpr gint kActivateTimeoutMs = 5000;

// A launch's permission to raise a window: an xdg-activation token from the
// desktop, which is handed to the running instance. GTK 3 reads it only from
// DESKTOP_STARTUP_ID; newer launchers (KDE, GLib from 2.76) name it
// XDG_ACTIVATION_TOKEN.
void adopt_activation_token() {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token && *token && !g_getenv("DESKTOP_STARTUP_ID")) g_setenv("DESKTOP_STARTUP_ID", token, TRUE);
  // A token is good once: programs started from here must not inherit it.
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

// The object path GApplication exports for `identifier`.
std::string application_path(const std::string& identifier) {
  std::string path = "/";
  bool element_start = true;
  for (const char c : identifier) {
    if (element_start && g_ascii_isdigit(c)) path += '_';
    element_start = c == '.';
    path += c == '.' ? '/' : c == '-' ? '_' : c;
  }
  return path;
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, kNameTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

bool hand_over_early(const std::string& identifier, const std::vector<std::string>& arguments) {
  adopt_activation_token();
  if (has_flag(arguments, kAutomationFlag)) return false;
  gtk::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without a bus, or with no instance running, the later claim says what it finds.
  if (!bus || !name_has_owner(bus.get(), identifier)) return false;
  if (has_flag(arguments, kHiddenFlag)) return true;
  // What GtkApplication would send: the launch's permission to raise a window.
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  if (const char* startup = g_getenv("DESKTOP_STARTUP_ID"))
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), identifier.c_str(), application_path(identifier).c_str(),
                                  "org.freedesktop.Application", "Activate", g_variant_new("(a{sv})", &platform),
                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr, nullptr);
  // No answer: the instance quit in between, and this launch becomes the first.
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace sorvani::shell
