/*
 * Stands in for a window, a download list and an application, all held in memory. A window request
 * is logged by name, then either fails because a test listed that name or changes or returns a
 * public field. The application keeps the windows it builds in one list, searched by label, and
 * runs a spawned task at once or holds it for run_tasks. Mutexes guard the shared lists and are
 * released before a callback or task runs, so that code may call back into the same object.
 */
#pragma once
// A window and an application without a toolkit, for driving app logic in tests.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/window.h"

namespace sorvani::testing {

class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  Status show() override {
    return act("show", [&] { visible = true; });
  }
  Status minimize() override {
    return act("minimize", [&] { minimized = true; });
  }
  Status maximize() override {
    return act("maximize", [&] { maximized = true; });
  }
  Status set_fullscreen(bool on) override {
    return act("set_fullscreen", [&] { fullscreen = on; });
  }
  Status set_decorations(bool on) override {
    return act("set_decorations", [&] { decorated = on; });
  }
  Status set_focus() override {
    return act("set_focus", [&] { focused = true; });
  }
  Status set_inner_size(double w, double h) override {
    // Turns logical units into physical pixels and drops the fraction: at a scale factor of 1.5,
    // 800 by 600.5 becomes 1200 by 900. Without a monitor the factor is 1.
    return act("set_inner_size", [&] {
      size = {static_cast<std::uint32_t>(w * scale()), static_cast<std::uint32_t>(h * scale())};
    });
  }
  Status set_outer_position(shell::PhysicalPosition p) override {
    return act("set_outer_position", [&] { position = p; });
  }
  Status start_dragging() override {
    return act("start_dragging", [] {});
  }
  Status set_zoom(double level) override {
    return act("set_zoom", [&] { zoom = level; });
  }
  Status eval(std::string script) override {
    // Locking here is possible because record has already released mutex_ when act runs this body;
    // the mutex is not recursive. An eval listed in failing stores no script.
    return act("eval", [&] {
      std::lock_guard lock(mutex_);
      scripts.push_back(std::move(script));
    });
  }
  // Bypasses act, so the request lands in session_requests rather than calls, and failing has no
  // effect on it. The callback runs before this returns, outside the lock, so it may use the
  // window again.
  void session_for(std::string uri, std::function<void(shell::PageSession)> done) override {
    {
      std::lock_guard lock(mutex_);
      session_requests.push_back(std::move(uri));
    }
    done(session);
  }

  Result<shell::PhysicalSize> inner_size() override { return query("inner_size", size); }
  Result<std::optional<shell::PhysicalPosition>> outer_position() override {
    // An unknown place is a successful result holding nullopt, which differs from the error given
    // when "outer_position" is in failing.
    return query("outer_position", place_known ? std::optional(position) : std::nullopt);
  }
  Result<bool> is_maximized() override { return query("is_maximized", maximized); }
  Result<bool> is_visible() override { return query("is_visible", visible); }
  Result<bool> is_decorated() override { return query("is_decorated", decorated); }
  Result<bool> is_fullscreen() override { return query("is_fullscreen", fullscreen); }
  Result<std::optional<shell::Monitor>> current_monitor() override { return query("current_monitor", monitor); }
  Result<std::vector<shell::Monitor>> available_monitors() override { return query("available_monitors", monitors); }

  // Returns a copy made under the lock, so a test can walk it while another thread still adds
  // scripts.
  std::vector<std::string> evaluated() {
    std::lock_guard lock(mutex_);
    return scripts;
  }

  // Live state, free for tests to set and read.
  shell::PhysicalSize size{1200, 780};
  shell::PhysicalPosition position{0, 0};
  bool place_known = true;  // false: a Wayland compositor's window, whose place nobody is told
  // The show and maximize requests only set their flag; a test that needs it false again must
  // reset it.
  bool maximized = false, visible = false, decorated = true, fullscreen = false;
  bool minimized = false, focused = false;
  double zoom = 1;
  std::optional<shell::Monitor> monitor;
  std::vector<shell::Monitor> monitors;
  // Names of requests that fail, e.g. "inner_size".
  std::vector<std::string> failing;
  // Every request in order, by name.
  std::vector<std::string> calls;
  // What session_for hands out, and the addresses it was asked for.
  shell::PageSession session;
  std::vector<std::string> session_requests;

 private:
  double scale() const { return monitor ? monitor->scale_factor : 1.0; }
  // Names match exactly, and an entry stays in force for repeated calls until the test removes it.
  bool fails(const std::string& name) const {
    for (const auto& f : failing)
      if (f == name) return true;
    return false;
  }
  // Logs first, so a refused request still shows in calls, and skips f on failure, so the state
  // stays as it was. With "show" in failing, calls gains "show", visible stays false and the error
  // reads "show failed".
  template <class F>
  Status act(const std::string& name, F&& f) {
    record(name);
    if (fails(name)) return make_error(name + " failed");
    f();
    return ok_status();
  }
  template <class T>
  Result<T> query(const std::string& name, const T& value) {
    record(name);
    if (fails(name)) return make_error(name + " failed");
    return value;
  }
  void record(const std::string& name) {
    std::lock_guard lock(mutex_);
    calls.push_back(name);
  }

  std::string label_;
  std::mutex mutex_;
  std::vector<std::string> scripts;
};

// Records every download shown, as the panel would hold it.
class FakeDownloadTracker : public shell::DownloadTracker {
 public:
  // One download's state, from "running" to "finished" or "failed". Reports arrive under the row's
  // own mutex, so a test that reads fields while a download is still reporting must hold it too.
  // The cancel function is only stored here; the test calls it to play the user.
  struct Row final : shell::DownloadProgress {
    void progress(std::uint64_t d, std::uint64_t t) override {
      std::lock_guard lock(mutex);
      done = d;
      total = t;
      ++updates;
    }
    void finished(const std::string& p) override {
      std::lock_guard lock(mutex);
      path = p;
      state = "finished";
    }
    void failed(const std::string& r) override {
      std::lock_guard lock(mutex);
      reason = r;
      state = "failed";
    }
    std::mutex mutex;
    std::string name, state = "running", path, reason;
    std::uint64_t done = 0, total = 0;
    int updates = 0;
    std::function<void()> cancel;
  };

  // The same row goes to the caller and into rows_, so later reports show up in rows a test
  // already holds. It is filled in before it is listed, so rows() cannot return it without its
  // name.
  std::shared_ptr<shell::DownloadProgress> track(std::string name, std::function<void()> cancel) override {
    auto row = std::make_shared<Row>();
    row->name = std::move(name);
    row->cancel = std::move(cancel);
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
    return row;
  }
  std::vector<std::shared_ptr<Row>> rows() {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Row>> rows_;
};

class FakeApp : public shell::App {
 public:
  // A refused build leaves no trace in built. Otherwise the options are copied there, since the
  // label is still needed for the window.
  Result<std::shared_ptr<shell::Window>> build_window(shell::WindowOptions options) override {
    if (build_fails) return make_error("cannot build");
    built.push_back(options);
    auto window = std::make_shared<FakeWindow>(options.label);
    add(window);
    return std::shared_ptr<shell::Window>(window);
  }
  // Gives null when no label matches; of two windows with one label, the one added first is found.
  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_)
      if (w->label() == label) return w;
    return nullptr;
  }
  std::vector<std::shared_ptr<shell::Window>> windows() override {
    std::lock_guard lock(mutex_);
    return {windows_.begin(), windows_.end()};
  }
  // Tasks run at once on the calling thread unless `queue_tasks` is set.
  void spawn(Task task) override {
    // Runs without the lock, so the task may itself spawn or look up windows.
    if (!queue_tasks) return task();
    std::lock_guard lock(mutex_);
    tasks.push_back(std::move(task));
  }
  void quit() override { quit_requested = true; }
  shell::DownloadTracker& downloads() override { return download_tracker; }

  // Lets a test put in a window it made itself and keep the FakeWindow pointer for its fields;
  // built is not touched.
  void add(std::shared_ptr<FakeWindow> window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
  }
  // Runs queued tasks in order until none is left, including those added meanwhile: with A and B
  // queued and A spawning C, the order is A, B, C. A task that keeps queueing itself would keep
  // this from returning.
  void run_tasks() {
    for (;;) {
      // Declared inside the loop so that a finished task, and what it captured, is gone before the
      // next one starts.
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  FakeDownloadTracker download_tracker;
  bool build_fails = false;
  bool queue_tasks = false;
  bool quit_requested = false;
  std::vector<shell::WindowOptions> built;
  std::deque<Task> tasks;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<shell::Window>> windows_;
};

}  // namespace sorvani::testing
