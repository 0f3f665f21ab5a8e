#pragma once
// A window left alone gives back the memory its web process grew. The engine
// frees it (caches, compiled code, allocator pages) only when the system runs
// low, so a signed-in application open for days keeps what its busiest hour
// took. After a spell with no input in the window and no new page, the window
// asks its web process, through the program's module there, to free what it
// would free under memory pressure. Once per spell, and not while the page
// plays sound.

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/result.h"

namespace sorvani::shell::gtk {

// The first of `dirs` that holds the program's module for the web process
// (a relative one taken from the executable's folder), provided it is safe to
// load code from (util/module_folder.h); otherwise what to tell the user.
Result<std::string> find_web_process_module_dir(const std::vector<std::string>& dirs);

// One per web view; lives as long as the view.
class IdleMemoryRelease {
 public:
  IdleMemoryRelease(WebKitWebView* view, std::chrono::seconds delay);
  ~IdleMemoryRelease();
  IdleMemoryRelease(const IdleMemoryRelease&) = delete;
  IdleMemoryRelease& operator=(const IdleMemoryRelease&) = delete;

  // Input in the window or a new page: the spell starts again.
  void activity();

 private:
  void check_at(gint64 delay_us);
  static gboolean on_due(gpointer self);
  static void on_reply(GObject* view, GAsyncResult* result, gpointer);

  WebKitWebView* view_;
  gint64 delay_us_;
  gint64 last_activity_us_ = 0;
  guint check_source_ = 0;  // none once released, until the next activity
};

// Input events that show someone is using the window.
bool is_user_input(const GdkEvent* event);

}  // namespace sorvani::shell::gtk
