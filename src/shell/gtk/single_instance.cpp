/*
 * Keeps one running instance per identifier by registering a GtkApplication on the session bus. A
 * launch either passes its activation to the instance that holds the name, or carries on as an
 * instance of its own and listens for later launches. While quitting, the name can be given up
 * early and a fresh process started for a launch that came too late.
 */
#include "shell/gtk/single_instance.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/webkit_quirks.h"
#include "util/program_folder.h"

namespace sorvani::shell::gtk {
namespace {

// The bus answers at once; a bus that does not is not waited on for long.
constexpr gint kReleaseNameTimeoutMs = 1000;

}  // namespace

SingleInstance::SingleInstance(std::string identifier, bool own_process, std::function<void()> launched)
    : identifier_(std::move(identifier)), own_process_(own_process), launched_(std::move(launched)) {}

// True means registered, not first: the application may still be remote, with another process
// holding the name. On failure the application is dropped, so give_up_name() has nothing to do.
bool SingleInstance::claim(GApplicationFlags flags) {
  application_ = take(gtk_application_new(identifier_.c_str(), flags));
  GError* raw = nullptr;
  if (g_application_register(G_APPLICATION(application_.get()), nullptr, &raw)) return true;
  GErrorPtr error(raw);
  std::fprintf(stderr, "sorvani: running as a separate instance: %s\n", error ? error->message : "no session bus");
  application_.reset();
  return false;
}

// True tells the caller that another instance serves this launch. False means to go on running,
// also when there is no bus to ask.
bool SingleInstance::hand_over_to_running_instance(bool quiet) {
  if (!claim(G_APPLICATION_DEFAULT_FLAGS)) return false;
  GApplication* application = G_APPLICATION(application_.get());
  if (g_application_get_is_remote(application)) {
    if (!own_process_) {
      // A quiet launch leaves the running instance undisturbed.
      if (quiet) return true;
      g_application_activate(application);
      // The request must have left before the process does.
      if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return true;
    }
    // The name is taken but this process is to run by itself. The second claim replaces the
    // application, so the pointer must be fetched again, and a non-unique one is never remote.
    if (!claim(G_APPLICATION_NON_UNIQUE)) return false;
    application = G_APPLICATION(application_.get());
  }
  // The handler holds a plain pointer to this object, which must outlive the application's
  // signals.
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  return false;
}

void SingleInstance::on_activate(GApplication*, gpointer self) {
  guarded("another launch", [&] { static_cast<SingleInstance*>(self)->launched_(); });
}

// Lets the next launch become the first instance while this process is still closing. The call
// waits for the bus, at most for the timeout above.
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
  const std::filesystem::path program = running_program();
  if (program.empty()) return;
  // The environment this program was given, not the engine's.
  auto launch = plain_launch_context();
  // A null-terminated copy owned by this function; the child gets it in place of our own
  // environment.
  Handle<gchar*, g_strfreev> environment(g_app_launch_context_get_environment(launch.get()));
  std::string path = program.string();
  // g_spawn_async() takes writable strings, hence the local copy of the path.
  gchar* argv[] = {path.data(), nullptr};
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv, environment.get(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    std::fprintf(stderr, "sorvani: cannot start the program for a launch that came while quitting: %s\n",
                 error ? error->message : "unknown error");
  }
}

}  // namespace sorvani::shell::gtk
