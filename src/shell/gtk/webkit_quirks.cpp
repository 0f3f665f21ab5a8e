/*
 * Bends WebKitGTK's behaviour for drawing, idle memory, quitting, new windows, frame redirects and
 * screen sharing, with engine_checked comparing the running version against the range in
 * checked_on before a choice is used. prepare_drawing_path must run before the engine reads its
 * environment; it records the change that plain_launch_context undoes for other programs.
 * EngineExit lists the child processes while they still run, then waits on that list.
 * watch_asked_window leaves a record on a view's window properties for asked_window to read later.
 * Screen sharing has one state for the whole process, and settings that come before the portal's
 * answer queue until it is settled.
 */
#include "shell/gtk/webkit_quirks.h"

#include <glib.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace sorvani::shell::gtk {

namespace {

struct CheckedOn {
  const char* name;  // as the user is told
  guint major;
  guint first_minor;
  guint last_minor;
};

// Both minors are inclusive, so 50 to 50 admits any 2.50 release, while 2.48 and 2.52 take the
// plain path. A new enumerator needs its own case: the fallback's major 0 matches no WebKitGTK
// 2.x, which would leave the choice off.
CheckedOn checked_on(EngineChoice choice) {
  switch (choice) {
    case EngineChoice::DrawingWithoutGpu: return {"the drawing path without a GPU", 2, 50, 50};
    case EngineChoice::IdleMemoryRelease: return {"the idle memory release", 2, 50, 50};
    case EngineChoice::StorageAtQuit: return {"the wait for the storage at quit", 2, 50, 50};
    case EngineChoice::AskedWindow: return {"what a window.open asked for", 2, 50, 50};
    case EngineChoice::FrameRedirect: return {"telling a frame's redirect", 2, 50, 50};
    case EngineChoice::ScreenSharing: return {"screen sharing only with the desktop's portal", 2, 50, 50};
  }
  return {"", 0, 0, 0};
}

// The variables set for the engine, with the value this program was given
// (none: unset). Written before any other thread starts.
struct GivenValue {
  const char* name;
  std::optional<std::string> value;
};
std::vector<GivenValue> changed;

// Whether the machine has a GPU, which shows itself to programs as a render node.
bool machine_has_gpu() {
  // Scanned on the first call and kept for the run, so the environment switch and the view
  // settings rest on the same answer. A name such as renderD128 counts and card0 does not; a
  // missing or unreadable /dev/dri counts as no GPU.
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool render_node = false;
    while (const char* name = g_dir_read_name(dir))
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    g_dir_close(dir);
    return render_node;
  }();
  return found;
}

bool is_engine_process(int pid) {
  std::error_code ec;
  // The link gives the executable's whole file name, where the name in stat is cut at 15
  // characters. A process that is gone or may not be read sets ec and counts as not the engine's.
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && exe.filename().string().starts_with("WebKit");
}

// This process's children, from /proc: their parent id follows the last ")"
// of their stat line, since the name may hold both.
std::vector<int> children() {
  std::vector<int> found;
  const int self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes; this test also keeps std::stoi below from
    // meeting a name it cannot parse.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read, so a failed read skips it instead of
    // ending the scan.
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For "41 (a) b) S 7 ..." the last ")" is the one after b, which leaves " S 7 ...": state S,
    // parent 7. Splitting the whole line at spaces would take "b)" for the state.
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    int parent = 0;
    if (fields >> state >> parent && parent == self) found.push_back(std::stoi(name));
  }
  return found;
}

// Ended (a zombie until the main loop reaps it) or gone.
bool has_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter stands two characters after the last ")": in "41 (name) Z 7" that is the Z of
  // a zombie. A line without ")" counts as ended, like a file that cannot be read.
  const auto close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
}

}  // namespace

bool engine_checked(EngineChoice choice) {
  const CheckedOn checked = checked_on(choice);
  const guint major = webkit_get_major_version();
  const guint minor = webkit_get_minor_version();
  if (major == checked.major && minor >= checked.first_minor && minor <= checked.last_minor) return true;
  static std::set<EngineChoice> told;
  // insert() reports true only for a choice's first refusal, so callers can ask for each view or
  // navigation without repeating the message.
  if (told.insert(choice).second)
    std::fprintf(stderr,
                 "sorvani: WebKitGTK %u.%u is not a version %s was checked on (%u.%u to %u.%u): the program goes "
                 "without it\n",
                 major, minor, checked.name, checked.major, checked.first_minor, checked.major, checked.last_minor);
  return false;
}

void prepare_drawing_path() {
  // Any value the user gave, even "0", is theirs to keep.
  if (machine_has_gpu() || g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  if (!engine_checked(EngineChoice::DrawingWithoutGpu)) return;
  // Recorded only when the variable was really set. The value is nullopt because the g_getenv test
  // above has already returned if there was one, so programs launched later get the variable unset
  // rather than "1".
  if (g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE))
    changed.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt});
}

void apply_drawing_path(WebKitSettings* settings) {
  // Looks at the GPU and the version but not at the variable, so the policy is set even where the
  // user's own value was kept.
  if (machine_has_gpu() || !engine_checked(EngineChoice::DrawingWithoutGpu)) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

GObjectPtr<GAppLaunchContext> plain_launch_context() {
  auto context = take(g_app_launch_context_new());
  // Changes only the context's copy of the environment. This process keeps its switch, which the
  // engine may still have to read.
  for (const auto& [name, value] : changed) {
    if (value)
      g_app_launch_context_setenv(context.get(), name, value->c_str());
    else
      g_app_launch_context_unsetenv(context.get(), name);
  }
  return context;
}

bool may_release_idle_memory() { return engine_checked(EngineChoice::IdleMemoryRelease); }

EngineExit EngineExit::watch() {
  EngineExit exit;
  // Only direct children that are in /proc at this moment are found. One that has ended and been
  // reaped is missed, and one started later is not waited for.
  for (int pid : children()) {
    if (!is_engine_process(pid)) continue;  // a browser this program started, say
    // If the call fails, the fd is -1 and the process stays in the list: wait() then notices its
    // end through /proc at the next turn instead of being woken.
    exit.processes_.push_back({pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))});
  }
  return exit;
}

EngineExit::EngineExit(EngineExit&& other) noexcept : processes_(std::move(other.processes_)) {
  // The pidfds have one owner. Leaving them in the moved-from object would have its destructor
  // close descriptors that the new object still polls.
  other.processes_.clear();
}

EngineExit::~EngineExit() {
  for (const Process& process : processes_)
    if (process.fd >= 0) ::close(process.fd);
}

void EngineExit::wait() {
  // The monotonic clock counts microseconds, so the bound is 1500 * 1000 = 1,500,000, and a change
  // of the system's date does not move it.
  const gint64 deadline = g_get_monotonic_time() + kStorageBoundMs * G_TIME_SPAN_MILLISECOND;
  // Outside the versions checked, the end of the processes is not known to
  // mean the end of the writes: the whole bound.
  const bool by_exit = engine_checked(EngineChoice::StorageAtQuit);
  while (g_get_monotonic_time() < deadline) {
    // Handles what is pending without blocking. Views and the context may need the main loop to
    // finish closing, and the engine's processes do not end before that.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // With an empty list all_of is true, so where no engine process was found the wait ends after
    // one round of the main loop.
    if (by_exit && std::all_of(processes_.begin(), processes_.end(),
                               [](const Process& process) { return has_ended(process.pid); }))
      return;
    // Woken by a process's end; a few milliseconds at most, for the main loop.
    std::vector<pollfd> fds;
    // Entries without a pidfd are left out. If none remain, poll() is a plain 5 ms sleep, which
    // keeps the loop from spinning.
    for (const Process& process : processes_)
      if (process.fd >= 0) fds.push_back({process.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 5);
  }
}

namespace {

constexpr const char* kAskedKey = "sorvani-asked-window";

// Lives as long as the view's window properties; watches them only until the
// main loop turns after the create request.
struct AskedWatch {
  AskedWindow asked;
  WebKitWindowProperties* properties = nullptr;
  gulong handler = 0;
  guint turn = 0;

  // Runs from the idle turn and again when the properties drop the watch; zeroing the ids leaves
  // the second call nothing to undo. The source must be removed because its callback holds a bare
  // pointer to the watch, which is deleted right after.
  void stop() {
    if (handler) g_signal_handler_disconnect(properties, handler);
    if (turn) g_source_remove(turn);
    handler = 0;
    turn = 0;
  }
};

void on_asked_geometry(WebKitWindowProperties* properties, GParamSpec*, gpointer data) {
  auto* watch = static_cast<AskedWatch*>(data);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  // Flags are only ever raised, so a later notification cannot take back what an earlier one
  // showed. A change to 400 by 300 at 0,0 raises size and leaves position false.
  if (geometry.width > 0 || geometry.height > 0) watch->asked.size = true;
  if (geometry.x != 0 || geometry.y != 0) watch->asked.position = true;
}

}  // namespace

void watch_asked_window(WebKitWebView* new_view) {
  if (!engine_checked(EngineChoice::AskedWindow)) return;
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(new_view);
  auto* watch = new AskedWatch;
  watch->properties = properties;
  // The properties object owns the watch. The destroy callback frees it when that object goes, or
  // when a second call for the same view stores a new watch under the key.
  g_object_set_data_full(G_OBJECT(properties), kAskedKey, watch, [](gpointer data) {
    auto* gone = static_cast<AskedWatch*>(data);
    gone->stop();
    delete gone;
  });
  watch->handler = g_signal_connect(properties, "notify::geometry", G_CALLBACK(on_asked_geometry), watch);
  // Before anything the web process sends after the request: the engine's own
  // messages are dispatched at a lower priority.
  watch->turn = g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* turned = static_cast<AskedWatch*>(data);
        turned->turn = 0;  // this source ends by returning
        turned->stop();
        return G_SOURCE_REMOVE;
      },
      watch, nullptr);
}

AskedWindow asked_window(WebKitWebView* view) {
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  auto* watch = static_cast<AskedWatch*>(g_object_get_data(G_OBJECT(properties), kAskedKey));
  // No watch means watch_asked_window was not called for this view or the version is outside the
  // range; size and position then start as false.
  AskedWindow asked = watch ? watch->asked : AskedWindow{};
  // Without the watch the engine's own values cannot be told from the page's: its default of 200
  // by 200 at 0,0 gives size true and position false.
  if (!engine_checked(EngineChoice::AskedWindow)) {
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    asked.size = geometry.width > 0 || geometry.height > 0;
    asked.position = geometry.x != 0 || geometry.y != 0;
  }
  // Read from the properties at the time of the call, on both paths, and not from the watch. One
  // hidden bar of the four is enough.
  asked.bars_hidden = !webkit_window_properties_get_menubar_visible(properties) ||
                      !webkit_window_properties_get_statusbar_visible(properties) ||
                      !webkit_window_properties_get_locationbar_visible(properties) ||
                      !webkit_window_properties_get_scrollbars_visible(properties);
  return asked;
}

bool is_frame_redirect(WebKitNavigationAction* action) {
  // The redirect test comes first, so an unchecked version is reported on stderr only once a
  // redirect really occurs.
  if (!webkit_navigation_action_is_redirect(action) || !engine_checked(EngineChoice::FrameRedirect)) return false;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  // "iframe" gives true and "document" false, in any letter case. No request, no headers or no
  // such header also gives false, which treats the redirect as the page's own.
  return destination && g_ascii_strcasecmp(destination, "document") != 0;
}

namespace {

// K. What the portal said, and the settings set up before it answered.
enum class ScreenSharing { Unknown, Possible, Impossible };
ScreenSharing screen_sharing = ScreenSharing::Unknown;
bool screen_sharing_asked = false;
std::vector<GObjectPtr<WebKitSettings>> settings_waiting;

void turn_screen_capture_off(WebKitSettings* settings) {
  // The list is a new reference that the handle releases, while the features taken from it belong
  // to the list and are not released one by one.
  Handle<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    // Features are matched by identifier, so an engine that has none of this name is left
    // unchanged.
    if (g_strcmp0(webkit_feature_get_identifier(feature), "ScreenCapture") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
}

void settle_screen_sharing(bool possible, const char* why) {
  // Set before the queue is handled: later calls of offer_screen_sharing_where_possible act on the
  // answer at once and no longer queue. A positive answer needs no work on the queued settings,
  // whose feature was never touched.
  screen_sharing = possible ? ScreenSharing::Possible : ScreenSharing::Impossible;
  if (!possible) {
    std::fprintf(stderr, "sorvani: screen sharing is off: %s\n", why);
    for (const auto& settings : settings_waiting) turn_screen_capture_off(settings.get());
  }
  settings_waiting.clear();
}

void on_screen_cast_version(GObject* bus, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  // Either a reply or an error comes back. The error is wrapped only after the call has filled
  // raw, so that it is freed on return.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
  GErrorPtr error(raw);
  if (reply) g_variant_unref(reply);
  const std::string why =
      std::string("the desktop has no ScreenCast portal (") + (error ? error->message : "no answer") + ")";
  // The version number is not read: that the portal answered for the ScreenCast interface is
  // enough. The text in why is printed only on failure.
  settle_screen_sharing(reply != nullptr, why.c_str());
}

}  // namespace

void offer_screen_sharing_where_possible(WebKitSettings* settings) {
  if (!engine_checked(EngineChoice::ScreenSharing)) return;
  switch (screen_sharing) {
    case ScreenSharing::Possible: return;
    case ScreenSharing::Impossible: return turn_screen_capture_off(settings);
    // Queued before the question is asked, so that even an immediate failure, such as no session
    // bus, reaches these first settings through the queue.
    case ScreenSharing::Unknown: settings_waiting.push_back(borrow(settings)); break;
  }
  // Views set up while the answer is pending only join the queue; one question settles them all.
  if (screen_sharing_asked) return;
  screen_sharing_asked = true;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return settle_screen_sharing(false, "there is no session bus to reach the desktop's portal");
  // The portal may be started for this question; a desktop that has one
  // answers within the timeout.
  g_dbus_connection_call(bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.portal.ScreenCast", "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_screen_cast_version, nullptr);
}

}  // namespace sorvani::shell::gtk
