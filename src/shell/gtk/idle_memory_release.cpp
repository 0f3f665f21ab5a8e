#define G_LOG_DOMAIN "sorvani"

#include "shell/gtk/idle_memory_release.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/web_process_messages.h"
#include "util/module_folder.h"
#include "util/program_folder.h"

namespace sorvani::shell::gtk {

namespace messages = web_process_messages;

Result<std::string> find_web_process_module_dir(const std::vector<std::string>& dirs) {
  std::error_code error;
  const std::filesystem::path program = running_program();
  for (const std::filesystem::path& candidate : from_program_folder(dirs)) {
    if (!std::filesystem::is_regular_file(candidate / messages::kModuleFileName, error)) continue;
    // The engine loads every module there: the folder must be as safe as the
    // program, its owner's or root's and no one else's to write.
    std::vector<uid_t> owners = {::geteuid()};
    struct stat info {};
    if (!program.empty() && ::stat(program.c_str(), &info) == 0) owners.push_back(info.st_uid);
    if (auto safe = check_module_folder(candidate.string(), ".so", owners); !safe)
      return make_error("the program's modules for the web process are not loaded: " + safe.error_message());
    return candidate.string();
  }
  return make_error(
      "the program's module for the web process is not installed beside it: pages get no bridge to the host, and "
      "memory a session grows is given back only under memory pressure");
}

IdleMemoryRelease::IdleMemoryRelease(WebKitWebView* view, std::chrono::seconds delay)
    : view_(view), delay_us_(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) {
  activity();
}

IdleMemoryRelease::~IdleMemoryRelease() {
  if (check_source_ != 0) g_source_remove(check_source_);
}

// Called for every pointer motion: a time stamp, and a timer only when none runs.
void IdleMemoryRelease::activity() {
  last_activity_us_ = g_get_monotonic_time();
  if (check_source_ == 0) check_at(delay_us_);
}

// Whole seconds are plenty here, and let the system wake up for several timers at once.
void IdleMemoryRelease::check_at(gint64 delay_us) {
  check_source_ =
      g_timeout_add_seconds(static_cast<guint>((delay_us + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC), on_due, this);
}

gboolean IdleMemoryRelease::on_due(gpointer self) {
  auto* release = static_cast<IdleMemoryRelease*>(self);
  release->check_source_ = 0;
  const gint64 idle_us = g_get_monotonic_time() - release->last_activity_us_;
  if (idle_us < release->delay_us_) {
    release->check_at(release->delay_us_ - idle_us);
  } else if (webkit_web_view_is_playing_audio(release->view_)) {
    // Someone may be listening; look again a spell later.
    release->check_at(release->delay_us_);
  } else {
    webkit_web_view_send_message_to_page(release->view_, webkit_user_message_new(messages::kReleaseMemory, nullptr),
                                         nullptr, on_reply, nullptr);
  }
  return G_SOURCE_REMOVE;
}

// The reply may come after the window is gone, so it needs nothing of it.
void IdleMemoryRelease::on_reply(GObject* view, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  auto reply = take(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  const char* name = reply ? webkit_user_message_get_name(reply.get()) : "";
  if (g_strcmp0(name, messages::kReleased) == 0) {
    g_debug("idle window: its web process released memory");
    return;
  }
  // An error: the page went with its web process or was replaced, or the
  // module is missing, which the program said at start.
  if (error) return;
  // Said once: the program works on, and only the engine's own pressure
  // handling gives memory back.
  static bool told = false;
  if (!told)
    std::fprintf(stderr,
                 "sorvani: this WebKitGTK cannot be asked to release memory: "
                 "memory a session grows is given back only under memory pressure\n");
  told = true;
}

bool is_user_input(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH: return true;
    default: return false;
  }
}

}  // namespace sorvani::shell::gtk
