#pragma once
// The one way to reach the main thread: closures posted to the GLib main
// context, run in the order posted.

#include <exception>
#include <future>
#include <string>
#include <type_traits>

#include "util/result.h"
#include "util/unique_function.h"

namespace sorvani::shell::gtk {

// Marks the calling thread as the main thread; called once at start.
void adopt_main_thread();
bool on_main_thread();

// Queues `task` to the main loop. False once the loop has closed.
bool post_to_main(Task task);

// Runs `task` at once on the main thread, otherwise queues it there. False
// when it could not be queued.
bool run_on_main(Task task);

// Closes the queue: later posts fail, and queued tasks are dropped, which
// releases any worker waiting on them.
void close_main_queue();

// Runs `query` on the main thread and returns its result; at once when called
// there, otherwise waits for the main loop.
template <class T>
Result<T> call_on_main(UniqueFunction<Result<T>()> query) {
  if (on_main_thread()) return query();
  std::promise<Result<T>> promise;
  auto future = promise.get_future();
  if (!post_to_main([promise = std::move(promise), query = std::move(query)]() mutable { promise.set_value(query()); }))
    return make_error("the application has quit");
  try {
    return future.get();
  } catch (const std::future_error&) {
    return make_error("the application has quit");
  }
}

// Runs `action` on the main thread: at once there, otherwise queued.
Status act_on_main(UniqueFunction<Status()> action);

void report_escaped_exception(const char* where, const char* what) noexcept;

}  // namespace sorvani::shell::gtk

namespace sorvani::shell::gtk {

// No exception may cross back into GLib: a C callback runs its body through
// this, which logs what escaped and carries on with `fallback` (or nothing).
template <class F, class R = std::invoke_result_t<F>>
R guarded(const char* where, F&& body, R fallback) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    report_escaped_exception(where, e.what());
  } catch (...) {
    report_escaped_exception(where, "unknown exception");
  }
  return fallback;
}

template <class F>
void guarded(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    report_escaped_exception(where, e.what());
  } catch (...) {
    report_escaped_exception(where, "unknown exception");
  }
}

}  // namespace sorvani::shell::gtk
