#include "shell/gtk/single_instance.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/webkit_quirks.h"

namespace sorvani::shell::gtk {
namespace {

// The bus answers at once; a bus that does not is not waited on for long.
constexpr gint kReleaseNameTimeoutMs = 1000;
// The running instance answers once its windows are shown; one that does not
// in this time is taken as gone, and this launch starts as the first.
constexpr gint kActivateTimeoutMs = 5000;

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
                                  G_DBUS_CALL_FLAGS_NONE, kReleaseNameTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

bool SingleInstance::hand_over_early(const std::string& identifier, bool quiet) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without a bus, or with no instance running, the later claim says what it finds.
  if (!bus || !name_has_owner(bus.get(), identifier)) return false;
  if (quiet) return true;
  // What GtkApplication would send: the launch's permission to raise a
  // window (display_server.h), read here before any display takes it.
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

SingleInstance::SingleInstance(std::string identifier, bool own_process, std::function<void()> launched)
    : identifier_(std::move(identifier)), own_process_(own_process), launched_(std::move(launched)) {}

bool SingleInstance::claim(GApplicationFlags flags) {
  application_ = take(gtk_application_new(identifier_.c_str(), flags));
  GError* raw = nullptr;
  if (g_application_register(G_APPLICATION(application_.get()), nullptr, &raw)) return true;
  GErrorPtr error(raw);
  std::fprintf(stderr, "sorvani: running as a separate instance: %s\n", error ? error->message : "no session bus");
  application_.reset();
  return false;
}

bool SingleInstance::hand_over_to_running_instance(bool quiet) {
  if (!claim(G_APPLICATION_DEFAULT_FLAGS)) return false;
  GApplication* application = G_APPLICATION(application_.get());
  if (g_application_get_is_remote(application)) {
    if (!own_process_) {
      if (quiet) return true;
      g_application_activate(application);
      // The request must have left before the process does.
      if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return true;
    }
    if (!claim(G_APPLICATION_NON_UNIQUE)) return false;
    application = G_APPLICATION(application_.get());
  }
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  return false;
}

void SingleInstance::on_activate(GApplication*, gpointer self) {
  guarded("another launch", [&] { static_cast<SingleInstance*>(self)->launched_(); });
}

void SingleInstance::give_up_name() {
  if (!application_) return;
  GApplication* application = G_APPLICATION(application_.get());
  if (g_application_get_flags(application) & G_APPLICATION_NON_UNIQUE) return;  // never had it
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (!bus) return;
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", identifier_.c_str()), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, kReleaseNameTimeoutMs, nullptr, &raw);
  GErrorPtr error(raw);
  if (reply)
    g_variant_unref(reply);
  else
    std::fprintf(stderr, "sorvani: cannot give up the name %s: %s\n", identifier_.c_str(),
                 error ? error->message : "no reply");
}

void SingleInstance::start_new_instance() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  // The environment this program was given, not the engine's.
  auto launch = plain_launch_context();
  Handle<gchar*, g_strfreev> environment(g_app_launch_context_get_environment(launch.get()));
  std::string path = program.string();
  gchar* argv[] = {path.data(), nullptr};
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv, environment.get(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    std::fprintf(stderr, "sorvani: cannot start the program for a launch that came while quitting: %s\n",
                 error ? error->message : "unknown error");
  }
}

}  // namespace sorvani::shell::gtk
