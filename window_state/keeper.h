#pragma once
// The window-state keeper: a plug-in that makes each window reappear with the
// size, place and flags it was left with. It reads the state file when the
// application starts, applies a window's entry when the window is created,
// refreshes the entry when the window is asked to close, and writes the file
// when the application exits.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "shell/plugin.h"
#include "util/data_dir.h"
#include "util/result.h"
#include "window_state/state_file.h"
#include "window_state/state_kinds.h"
#include "window_state/state_storage.h"

namespace sorvani::window_state {

struct KeeperOptions {
  StateKinds kinds = ALL_STATE_KINDS;
  // Windows the keeper leaves alone altogether.
  std::set<std::string, std::less<>> excluded;
  // Windows it tracks but does not restore when they are created.
  std::set<std::string, std::less<>> no_restore;
  // The user's configuration folder, none when it can't be told.
  std::function<std::optional<std::filesystem::path>()> config_folder = user_config_dir;
  // Where a warning about the state file goes (something other than a file
  // in its place, set aside); standard error by default.
  std::function<void(const std::string&)> warn;
};

class WindowStateKeeper : public shell::Plugin {
 public:
  // The state file is ".window-state" in the folder `identifier` of the
  // configuration folder.
  explicit WindowStateKeeper(std::string identifier, KeeperOptions options = {});
  WindowStateKeeper(const WindowStateKeeper&) = delete;
  WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;
  ~WindowStateKeeper() override;

  std::string name() const override { return "window-state"; }
  Status initialize(shell::App& app) override;
  void window_created(shell::App& app, const std::shared_ptr<shell::Window>& window) override;
  void window_event(shell::App& app, const shell::WindowEvent& event) override;
  void exit(shell::App& app) override;
  // "save_window_state" {"flags": kinds} and "restore_state" {"label", "flags"};
  // the work runs on the task pool and the reply is null or the error's text.
  void add_calls(shell::App& app, shell::CallRouter& router) override;

  // Main thread: refreshes the entries of the windows that still exist and
  // writes the file.
  Status save(shell::App& app, StateKinds kinds);
  // Any thread.
  Status restore(shell::Window& window, StateKinds kinds);
  StateTable table() const;
  std::optional<std::filesystem::path> state_file() const;

 private:
  struct Core;
  // Shared with running commands, which may outlive a hook call.
  std::shared_ptr<Core> core_;
};

}  // namespace sorvani::window_state
