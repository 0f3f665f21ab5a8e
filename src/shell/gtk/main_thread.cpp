/*
 * Hands closures from any thread to the GLib main loop through one queue guarded by a mutex. The
 * first post schedules a drain, later posts join its batch, and the batch runs with the lock
 * released. Closing the queue refuses later posts and drops what still waits. adopt_main_thread
 * has to come first, since until then no running thread counts as the main one.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace sorvani::shell::gtk {
namespace {

std::thread::id main_thread_id;

struct MainQueue {
  std::mutex mutex;
  std::deque<Task> tasks;
  bool scheduled = false;
  bool closed = false;
};

MainQueue& queue() {
  static MainQueue q;
  return q;
}

gboolean drain(gpointer) {
  std::deque<Task> batch;
  {
    std::lock_guard lock(queue().mutex);
    batch.swap(queue().tasks);
    // Cleared before the batch runs, so a task that posts another one schedules a fresh drain.
    queue().scheduled = false;
  }
  for (auto& task : batch) {
    guarded("a main-thread task", [&] { task(); });
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void adopt_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

bool post_to_main(Task task) {
  std::lock_guard lock(queue().mutex);
  if (queue().closed) return false;
  queue().tasks.push_back(std::move(task));
  if (!queue().scheduled) {
    queue().scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
  return true;
}

void close_main_queue() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(queue().mutex);
    queue().closed = true;
    dropped.swap(queue().tasks);
  }
  // Destroyed outside the lock: a dropped task may hold a promise a worker waits on.
}

bool run_on_main(Task task) {
  if (!on_main_thread()) return post_to_main(std::move(task));
  task();
  return true;
}

// Off the main thread, success means only that the action was queued: its own status is discarded.
Status act_on_main(UniqueFunction<Status()> action) {
  if (on_main_thread()) return action();
  if (!post_to_main([action = std::move(action)]() mutable { (void)action(); }))
    return make_error("the application has quit");
  return ok_status();
}

}  // namespace sorvani::shell::gtk

namespace sorvani::shell::gtk {

void report_escaped_exception(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "sorvani: %s failed: %s\n", where, what);
}

}  // namespace sorvani::shell::gtk
