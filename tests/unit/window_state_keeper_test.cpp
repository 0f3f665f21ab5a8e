// The window-state keeper as the shell drives it: hooks, the state file, the
// two page commands, and commands on a worker while the main thread runs hooks.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include "../support/temp_folder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"
#include "shell/command.h"
#include "util/json_text.h"
#include "window_state/keeper.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace sorvani;
using namespace sorvani::window_state;
using sorvani::testing::FakeApp;
using sorvani::testing::FakeWindow;
using Calls = std::vector<std::string>;

const shell::Monitor kScreen{0, 0, 1920, 1080, 1};

// What a page's call got back.
class Answer {
 public:
  void set(bool ok, std::string json) {
    std::lock_guard lock(mutex_);
    ok_ = ok;
    json_ = std::move(json);
  }
  bool answered() const {
    std::lock_guard lock(mutex_);
    return ok_.has_value();
  }
  // "null" on success, the JSON text of the message on failure.
  std::string resolved() const {
    std::lock_guard lock(mutex_);
    return ok_ == true ? json_ : "(not resolved: " + json_ + ")";
  }
  std::string rejected() const {
    std::lock_guard lock(mutex_);
    return ok_ == false ? json_ : "(not rejected: " + json_ + ")";
  }

 private:
  mutable std::mutex mutex_;
  std::optional<bool> ok_;
  std::string json_;
};

class KeeperTest : public ::testing::Test {
 protected:
  WindowStateKeeper make_keeper(KeeperOptions options = {}) {
    options.config_folder = [folder = config_.path()] { return std::optional<fs::path>(folder); };
    return WindowStateKeeper("com.mivo.sorvani", std::move(options));
  }

  std::shared_ptr<FakeWindow> add_window(const std::string& label = "mivo") {
    auto window = std::make_shared<FakeWindow>(label);
    window->monitor = kScreen;
    window->monitors = {kScreen};
    app_.add(window);
    return window;
  }

  fs::path state_file() const { return fs::path(config_.path()) / "com.mivo.sorvani" / ".window-state"; }

  void write_file(const StateTable& table) {
    fs::create_directories(state_file().parent_path());
    std::ofstream(state_file(), std::ios::binary) << encode_state_table(table);
  }

  std::string file_bytes() const {
    std::ifstream in(state_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  StateTable file_table() const {
    auto table = decode_state_table(file_bytes());
    EXPECT_TRUE(table) << table.error_message();
    return table ? *table : StateTable{};
  }

  std::shared_ptr<Answer> send(WindowStateKeeper& keeper, const std::string& command, std::string args) {
    auto answer = std::make_shared<Answer>();
    shell::CommandCall call;
    call.name = "plugin:window-state|" + command;
    call.args_json = std::move(args);
    call.reply = shell::Reply([answer](bool ok, std::string json) { answer->set(ok, std::move(json)); });
    shell::CallRouter router;
    keeper.add_calls(app_, router);
    router.route(std::move(call));
    return answer;
  }

  sorvani::testing::TempFolder config_;
  FakeApp app_;
};

TEST_F(KeeperTest, FirstRunRecordsTheLiveWindowShowsItAndWritesTheFileAtExit) {
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  window->position = {30, 40};

  keeper.window_created(app_, window);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(keeper.table().at("mivo"),
            (SavedWindowState{.width = 1200, .height = 780, .x = 30, .y = 40, .visible = false}));
  EXPECT_FALSE(fs::exists(state_file()));

  keeper.exit(app_);
  EXPECT_EQ(file_table().at("mivo"), (SavedWindowState{.width = 1200, .height = 780, .x = 30, .y = 40}));
}

TEST_F(KeeperTest, RestoresTheSavedStateWhenTheWindowIsCreated) {
  write_file({{"mivo", {.width = 900, .height = 700, .x = 200, .y = 100, .decorated = false}}});
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  EXPECT_EQ(window->size.width, 900u);
  EXPECT_EQ(window->position.x, 200);
  EXPECT_FALSE(window->decorated);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
}

TEST_F(KeeperTest, ABrokenSavedSizeIsNotCarriedOnToTheNextRun) {
  write_file({{"mivo", {.width = 1, .height = 600, .x = 200, .y = 100, .decorated = false}}});
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  EXPECT_EQ(window->size.width, 1200u);
  EXPECT_EQ(window->size.height, 780u);
  EXPECT_EQ(window->position.x, 200);
  EXPECT_FALSE(window->decorated);
  keeper.exit(app_);
  EXPECT_EQ(file_table().at("mivo"),
            (SavedWindowState{.width = 1200, .height = 780, .x = 200, .y = 100, .decorated = false}));
}

TEST_F(KeeperTest, LeavesAWindowAloneForTheDefaultRecordAndKeepsAnInvisibleOneHidden) {
  const struct {
    const char* what;
    SavedWindowState saved;
    Calls calls;
  } cases[] = {
      {"the default record", {}, {}},
      {"saved invisible",
       {.width = 900, .height = 700, .visible = false},
       {"set_decorations", "available_monitors", "set_inner_size", "set_outer_position", "set_fullscreen"}},
  };
  for (const auto& c : cases) {
    write_file({{"mivo", c.saved}});
    auto keeper = make_keeper();
    ASSERT_TRUE(keeper.initialize(app_));
    FakeWindow window("mivo");
    window.monitors = {kScreen};
    ASSERT_TRUE(keeper.restore(window, ALL_STATE_KINDS));
    EXPECT_EQ(window.calls, c.calls) << c.what;
    EXPECT_FALSE(window.visible) << c.what;
    EXPECT_EQ(keeper.table().at("mivo"), c.saved) << c.what;
  }
}

TEST_F(KeeperTest, AnUnreadableFileGivesAnEmptyTable) {
  fs::create_directories(state_file().parent_path());
  std::ofstream(state_file(), std::ios::binary) << "\x01\x00\x00";
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  EXPECT_TRUE(keeper.table().empty());

  auto window = add_window();
  keeper.window_created(app_, window);
  keeper.exit(app_);
  EXPECT_EQ(file_table().count("mivo"), 1u) << "rewritten at exit";
}

TEST_F(KeeperTest, APipeOrALinkInPlaceOfTheFileIsSetAsideWithAWarning) {
  fs::create_directories(state_file().parent_path());
  const fs::path pipe = fs::path(config_.path()) / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path elsewhere = fs::path(config_.path()) / "elsewhere";
  std::ofstream(elsewhere, std::ios::binary) << encode_state_table({{"mivo", {.width = 640, .height = 480}}});
  const struct {
    const char* name;
    std::function<void()> make;
    std::string found;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(state_file().c_str(), 0600), 0); }, "a named pipe, not a file"},
      {"a link to a pipe", [&] { fs::create_symlink(pipe, state_file()); }, "a link, not a file"},
      {"a link to a state file", [&] { fs::create_symlink(elsewhere, state_file()); }, "a link, not a file"},
      {"a folder", [&] { fs::create_directory(state_file()); }, "a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    std::vector<std::string> warnings;
    KeeperOptions options;
    options.warn = [&](const std::string& warning) { warnings.push_back(warning); };
    auto keeper = make_keeper(std::move(options));
    FakeApp app;
    ASSERT_TRUE(keeper.initialize(app));  // a blocking open would hang here
    EXPECT_TRUE(keeper.table().empty());
    const std::string file = state_file().string();
    EXPECT_EQ(warnings,
              std::vector<std::string>{"cannot read " + file + ": " + c.found + "; set aside as " + file + ".bad"});
    EXPECT_TRUE(fs::exists(fs::symlink_status(file + ".bad")));

    auto window = std::make_shared<FakeWindow>("mivo");
    app.add(window);
    keeper.window_created(app, window);
    keeper.exit(app);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state_file())));
    EXPECT_EQ(file_table().at("mivo").width, 1200) << "the linked file was not applied";
    fs::remove_all(file + ".bad");
    fs::remove(file);
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  std::ifstream linked(elsewhere, std::ios::binary);
  const auto kept = decode_state_table(std::string(std::istreambuf_iterator<char>(linked), {}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at("mivo").width, 640) << "nothing was written through the link";
}

TEST_F(KeeperTest, ACloseRequestRefreshesTheEntryButWritesNothing) {
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  window->position = {300, 200};
  window->size = {1000, 600};

  shell::CloseRequest request;
  keeper.window_event(app_, {shell::WindowEventKind::CloseRequested, window, &request});
  EXPECT_EQ(keeper.table().at("mivo"), (SavedWindowState{.width = 1000, .height = 600, .x = 300, .y = 200}));
  EXPECT_FALSE(request.cancelled());
  EXPECT_FALSE(fs::exists(state_file()));

  // Other events change nothing.
  window->position = {5, 5};
  keeper.window_event(app_, {shell::WindowEventKind::Focused, window});
  EXPECT_EQ(keeper.table().at("mivo").x, 300);
}

TEST_F(KeeperTest, AWindowMaximizedAtExitComesBackAtItsEarlierSizeAndPlaceThenMaximized) {
  {
    auto keeper = make_keeper();
    ASSERT_TRUE(keeper.initialize(app_));
    auto window = add_window();
    keeper.window_created(app_, window);
    window->size = {1000, 600};
    window->position = {300, 200};
    keeper.window_event(app_, {shell::WindowEventKind::CloseRequested, window});
    window->maximized = true;
    window->size = {1920, 1050};
    window->position = {0, 0};
    keeper.exit(app_);
  }
  EXPECT_EQ(file_table().at("mivo"),
            (SavedWindowState{.width = 1000, .height = 600, .x = 300, .y = 200, .maximized = true}));

  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  FakeWindow next("mivo");
  next.monitors = {kScreen};
  ASSERT_TRUE(keeper.restore(next, ALL_STATE_KINDS));
  EXPECT_EQ(next.calls, (Calls{"set_decorations", "available_monitors", "set_inner_size", "set_outer_position",
                               "maximize", "set_fullscreen", "show", "set_focus"}));
  EXPECT_EQ(next.size.width, 1000u);
  EXPECT_EQ(next.position.x, 300);
}

TEST_F(KeeperTest, ExcludedAndNoRestoreWindows) {
  KeeperOptions options;
  options.excluded = {"tool"};
  options.no_restore = {"side"};
  auto keeper = make_keeper(options);
  ASSERT_TRUE(keeper.initialize(app_));
  auto tool = add_window("tool");
  auto side = add_window("side");
  keeper.window_created(app_, tool);
  keeper.window_created(app_, side);
  keeper.window_event(app_, {shell::WindowEventKind::CloseRequested, tool});
  EXPECT_EQ(tool->calls, Calls{});
  EXPECT_EQ(side->calls, Calls{});
  EXPECT_EQ(keeper.table().count("tool"), 0u);
  EXPECT_EQ(keeper.table().at("side"), SavedWindowState{});

  keeper.exit(app_);
  EXPECT_EQ(file_table().count("tool"), 0u);
  EXPECT_EQ(file_table().at("side").width, 1200);
}

TEST_F(KeeperTest, EntriesOfClosedWindowsAreWrittenAsTheyWere) {
  const SavedWindowState gone{.width = 640, .height = 480, .x = 1, .y = 2};
  write_file({{"gone", gone}});
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  ASSERT_TRUE(keeper.save(app_, ALL_STATE_KINDS));
  EXPECT_EQ(file_table().at("gone"), gone);
  EXPECT_EQ(file_table().count("mivo"), 1u);
}

TEST_F(KeeperTest, WithoutAConfigFolderNothingIsReadOrWritten) {
  KeeperOptions options;
  options.config_folder = [] { return std::optional<fs::path>(); };
  WindowStateKeeper keeper("com.mivo.sorvani", options);
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  EXPECT_FALSE(keeper.state_file());
  EXPECT_TRUE(keeper.save(app_, ALL_STATE_KINDS));
  EXPECT_TRUE(fs::is_empty(config_.path()));
}

TEST_F(KeeperTest, AFailedSaveLeavesThePreviousFile) {
  const StateTable previous{{"mivo", {.width = 640, .height = 480}}};
  write_file(previous);
  const std::string before = file_bytes();
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);

  window->failing = {"is_visible"};
  auto saved = keeper.save(app_, ALL_STATE_KINDS);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error_message(), "is_visible failed");
  EXPECT_EQ(file_bytes(), before);
  keeper.exit(app_);  // errors are swallowed
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(state_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(KeeperTest, ASaveIntoAPlainFileFailsAndLeavesItAlone) {
  std::ofstream(fs::path(config_.path()) / "com.mivo.sorvani") << "in the way";
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  auto saved = keeper.save(app_, ALL_STATE_KINDS);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error_message().find("com.mivo.sorvani"), std::string::npos) << saved.error_message();
  std::ifstream in(fs::path(config_.path()) / "com.mivo.sorvani");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "in the way");
}

TEST_F(KeeperTest, CommandsRefuseBadArgumentsBeforeDoingAnything) {
  // Deeper than any stack takes when followed value by value.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const struct {
    std::string command;
    std::string args;
    std::string error;
  } cases[] = {
      {"save_window_state", R"({"flags": 64})", "Invalid state flags bits: 64"},
      {"restore_state", R"({"label": "mivo", "flags": 64})", "Invalid state flags bits: 64"},
      {"restore_state", R"({"label": "mivo", "flags": 4294967295})", "Invalid state flags bits: 4294967295"},
      {"restore_state", R"({"flags": 65})", "Invalid state flags bits: 65"},
      {"restore_state", R"({"label": "xyz", "flags": 63})", "Couldn't find window with label: xyz"},
      {"restore_state", R"({"flags": 63})", "Invalid arguments: label must be a string"},
      {"save_window_state", R"({"flags": -1})", "Invalid arguments: flags must be an unsigned 32-bit integer"},
      {"save_window_state", R"({"flags": 4294967296})", "Invalid arguments: flags must be an unsigned 32-bit integer"},
      {"save_window_state", R"({})", "Invalid arguments: flags must be an unsigned 32-bit integer"},
      {"save_window_state", R"([63])", "Invalid arguments: expected an object"},
      {"save_window_state", "{flags: 63", "Invalid arguments: not JSON"},
      {"save_window_state", R"({"flags": 63.0})", "Invalid arguments: flags must be an unsigned 32-bit integer"},
      {"save_window_state", R"({"flags": "63"})", "Invalid arguments: flags must be an unsigned 32-bit integer"},
      {"save_window_state", R"({"flags": [63]})", "Invalid arguments: flags must be an unsigned 32-bit integer"},
      {"restore_state", R"({"label": ["mivo"], "flags": 63})", "Invalid arguments: label must be a string"},
      {"save_window_state", R"({"flags": 1, "flags": 2})",
       "Invalid arguments: duplicate field `flags` at line 1 column 20"},
      {"save_window_state", deep, "Invalid arguments: recursion limit exceeded at line 1 column 129"},
      {"restore_state", deep, "Invalid arguments: recursion limit exceeded at line 1 column 129"},
      {"save_window_state", R"({"flags": )" + deep + "}",
       "Invalid arguments: recursion limit exceeded at line 1 column 138"},
      {"close_all", "{}", "command plugin:window-state|close_all not found"},
  };
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  app_.queue_tasks = true;
  for (const auto& c : cases) {
    auto answer = send(keeper, c.command, c.args);
    EXPECT_EQ(answer->rejected(), json_string_literal(c.error)) << c.command << " " << c.args.substr(0, 80);
  }
  EXPECT_TRUE(app_.tasks.empty());
  EXPECT_EQ(window->calls, Calls{});
  EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(KeeperTest, CommandsSaveAndRestore) {
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  auto window = add_window();
  keeper.window_created(app_, window);
  window->position = {300, 200};

  EXPECT_EQ(send(keeper, "save_window_state", R"({"flags": 63})")->resolved(), "null");
  EXPECT_EQ(file_table().at("mivo").x, 300);

  window->position = {0, 0};
  window->calls.clear();
  EXPECT_EQ(send(keeper, "restore_state", R"({"label": "mivo", "flags": 2})")->resolved(), "null");
  EXPECT_EQ(window->position.x, 300);
  EXPECT_EQ(window->calls, (Calls{"available_monitors", "set_outer_position"}));

  window->failing = {"set_outer_position"};
  EXPECT_EQ(send(keeper, "restore_state", R"({"label": "mivo", "flags": 63})")->rejected(),
            json_string_literal("set_outer_position failed"));
  window->failing = {"is_maximized"};
  EXPECT_EQ(send(keeper, "save_window_state", R"({"flags": 63})")->rejected(),
            json_string_literal("is_maximized failed"));
}

// Stands in for the event loop: a request from another thread waits until
// the main thread runs it, as the shell's window requests do.
class MainLoop {
 public:
  void call(const std::function<void()>& request) {
    if (std::this_thread::get_id() == main_) return request();
    std::promise<void> done;
    auto finished = done.get_future();
    {
      std::lock_guard lock(mutex_);
      pending_.push_back([&] {
        request();
        done.set_value();
      });
    }
    arrived_.notify_one();
    finished.wait();
  }

  // Main thread: when a request is waiting, runs `first`, then the request.
  void turn(const std::function<void()>& first) {
    std::function<void()> request;
    {
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_for(lock, 10ms, [&] { return !pending_.empty(); })) return;
      request = std::move(pending_.front());
      pending_.pop_front();
    }
    first();
    request();
  }

 private:
  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> pending_;
};

// A window whose every request goes through the main loop.
class LoopWindow : public FakeWindow {
 public:
  LoopWindow(std::string label, MainLoop& loop) : FakeWindow(std::move(label)), loop_(loop) {}

  Status show() override {
    return on_main([&] { return FakeWindow::show(); });
  }
  Status maximize() override {
    return on_main([&] { return FakeWindow::maximize(); });
  }
  Status set_fullscreen(bool on) override {
    return on_main([&] { return FakeWindow::set_fullscreen(on); });
  }
  Status set_decorations(bool on) override {
    return on_main([&] { return FakeWindow::set_decorations(on); });
  }
  Status set_focus() override {
    return on_main([&] { return FakeWindow::set_focus(); });
  }
  Status set_inner_size(double w, double h) override {
    return on_main([&] { return FakeWindow::set_inner_size(w, h); });
  }
  Status set_outer_position(shell::PhysicalPosition p) override {
    return on_main([&] { return FakeWindow::set_outer_position(p); });
  }
  Result<shell::PhysicalSize> inner_size() override {
    return on_main([&] { return FakeWindow::inner_size(); });
  }
  Result<std::optional<shell::PhysicalPosition>> outer_position() override {
    return on_main([&] { return FakeWindow::outer_position(); });
  }
  Result<bool> is_maximized() override {
    return on_main([&] { return FakeWindow::is_maximized(); });
  }
  Result<bool> is_visible() override {
    return on_main([&] { return FakeWindow::is_visible(); });
  }
  Result<bool> is_decorated() override {
    return on_main([&] { return FakeWindow::is_decorated(); });
  }
  Result<bool> is_fullscreen() override {
    return on_main([&] { return FakeWindow::is_fullscreen(); });
  }
  Result<std::optional<shell::Monitor>> current_monitor() override {
    return on_main([&] { return FakeWindow::current_monitor(); });
  }
  Result<std::vector<shell::Monitor>> available_monitors() override {
    return on_main([&] { return FakeWindow::available_monitors(); });
  }

 private:
  template <class F>
  auto on_main(F request) -> decltype(request()) {
    std::optional<decltype(request())> answer;
    loop_.call([&] { answer.emplace(request()); });
    return std::move(*answer);
  }

  MainLoop& loop_;
};

// A deadlock would hang the run; this ends it with a message instead.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!stop_.wait_for(lock, limit, [this] { return stopped_; })) {
            std::fprintf(stderr, "window-state keeper deadlocked: a hook waited for the table lock forever\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stop_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread thread_;
};

TEST_F(KeeperTest, CommandsOnAWorkerLeaveTheMainThreadsHooksFree) {
  MainLoop loop;
  auto window = std::make_shared<LoopWindow>("mivo", loop);
  window->monitor = kScreen;
  window->monitors = {kScreen};
  app_.add(window);
  auto other = add_window("other");
  auto keeper = make_keeper();
  ASSERT_TRUE(keeper.initialize(app_));
  keeper.window_created(app_, window);
  window->position = {300, 200};

  app_.queue_tasks = true;
  auto saved = send(keeper, "save_window_state", R"({"flags": 63})");
  auto restored = send(keeper, "restore_state", R"({"label": "mivo", "flags": 63})");
  ASSERT_EQ(app_.tasks.size(), 2u);

  int hooks_while_waiting = 0;
  {
    Watchdog watchdog(60s);
    std::thread worker([&] { app_.run_tasks(); });
    // Each time the worker waits on a window request, the main thread first
    // runs hooks that take the table lock.
    const shell::WindowEvent close{shell::WindowEventKind::CloseRequested, window};
    while (!saved->answered() || !restored->answered()) {
      loop.turn([&] {
        keeper.window_event(app_, close);
        keeper.window_created(app_, other);
        ++hooks_while_waiting;
      });
    }
    worker.join();
  }
  EXPECT_GT(hooks_while_waiting, 0);
  EXPECT_EQ(saved->resolved(), "null");
  EXPECT_EQ(restored->resolved(), "null");
  EXPECT_EQ(file_table().at("mivo").x, 300);
}

}  // namespace
