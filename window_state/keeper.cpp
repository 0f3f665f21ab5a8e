#include "window_state/keeper.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json_reader.h"
#include "util/own_file.h"

#include "window_state/window_sync.h"

namespace sorvani::window_state {

namespace fs = std::filesystem;

namespace {
// A table for thousands of windows; a file past it is not a state file.
constexpr std::size_t kMaxStateFileBytes = 1 << 20;
}  // namespace

// Threads. Hooks run on the main thread; the two commands run on a worker,
// where every window query waits for the main thread. The table lock is
// therefore never held across a window request: a worker holding it while
// waiting for the main thread would deadlock with a main-thread hook waiting
// for the lock. Restore copies the entry out and makes its requests unlocked;
// save reads all windows first and takes the lock only to update the table and
// encode it; the file is written unlocked. The one exception, the close-request
// refresh, runs on the main thread, where requests never wait.
struct WindowStateKeeper::Core {
  using LabelledWindow = std::pair<std::string, std::shared_ptr<shell::Window>>;

  std::string identifier;
  KeeperOptions options;

  mutable std::mutex mutex;  // guards everything below
  StateTable table;
  // Saves encode under the lock but write without it, so two of them can
  // finish out of order; the newer table's file wins.
  std::uint64_t encoded_generation = 0;
  std::uint64_t written_generation = 0;

  void warn(const std::string& warning) const {
    if (options.warn)
      options.warn(warning);
    else
      std::fprintf(stderr, "sorvani: %s\n", warning.c_str());
  }

  std::optional<fs::path> state_file() const {
    auto folder = options.config_folder ? options.config_folder() : std::nullopt;
    if (!folder) return std::nullopt;
    return *folder / identifier / ".window-state";
  }

  // A missing, unreadable or undecodable file gives an empty table. Anything
  // but a regular file of sensible size there (a pipe, a link, a folder) is
  // set aside with a warning, so that it neither hangs this start nor the next.
  void load() {
    StateTable loaded;
    if (auto file = state_file()) {
      auto bytes = read_regular_file(file->string(), kMaxStateFileBytes);
      if (!bytes) {
        warn(
            set_aside_bad_file(file->string(), "cannot read " + file->string() + ": " + bytes.error_message()).warning);
      } else if (*bytes) {
        if (auto decoded = decode_state_table(**bytes)) loaded = std::move(decoded).value();
      }
    }
    std::lock_guard lock(mutex);
    table = std::move(loaded);
  }

  Status restore(shell::Window& window, StateKinds kinds) {
    std::optional<SavedWindowState> saved;
    {
      std::lock_guard lock(mutex);
      if (auto it = table.find(window.label()); it != table.end()) saved = it->second;
    }
    bool show = true;
    if (saved) {
      // The record of a window that was never measured: nothing to apply.
      if (*saved == SavedWindowState{}) return ok_status();
      if (auto applied = apply_saved_state(window, *saved, kinds); !applied) return applied;
      show = saved->visible;
    } else {
      auto live = read_live_state(window, kinds);
      if (!live) return live.error();
      std::lock_guard lock(mutex);
      table.try_emplace(window.label(), *live);
    }
    if (includes(kinds, VISIBLE) && show) {
      if (auto shown = window.show(); !shown) return shown;
      if (auto focused = window.set_focus(); !focused) return focused;
    }
    return ok_status();
  }

  // Main thread: window lookups belong there.
  std::vector<LabelledWindow> windows_of_entries(shell::App& app) const {
    std::vector<std::string> labels;
    {
      std::lock_guard lock(mutex);
      for (const auto& entry : table) labels.push_back(entry.first);
    }
    std::vector<LabelledWindow> windows;
    for (auto& label : labels) {
      if (auto window = app.get_window(label)) windows.emplace_back(std::move(label), std::move(window));
    }
    return windows;
  }

  Status save(const std::vector<LabelledWindow>& windows, StateKinds kinds) {
    const auto file = state_file();
    if (!file) return ok_status();

    std::vector<std::pair<const std::string*, EntryUpdate>> updates;
    for (const auto& [label, window] : windows) {
      updates.emplace_back(&label, read_entry_update(*window, kinds));
      if (updates.back().second.failure) break;
    }

    std::string bytes;
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex);
      for (const auto& [label, update] : updates) {
        if (auto it = table.find(*label); it != table.end()) apply_entry_update(it->second, update);
      }
      if (!updates.empty() && updates.back().second.failure) return *updates.back().second.failure;
      bytes = encode_state_table(table);
      generation = ++encoded_generation;
    }

    auto staged = stage_file(*file, bytes);
    if (!staged) return staged.error();
    std::lock_guard lock(mutex);
    if (generation < written_generation) return ok_status();  // a newer table is in place
    if (auto committed = staged->replace(*file); !committed) return committed;
    written_generation = generation;
    return ok_status();
  }
};

namespace {

// A page's arguments, read as whatever they hold: the keeper checks them in
// its own order and words. Each field keeps whether it had the right kind.
struct FlagsArg {
  bool valid = false;
  StateKinds kinds = 0;
};

struct LabelArg {
  bool valid = false;
  std::string text;
};

// The root value only has to be an object; what it holds is read next.
struct ObjectArg {
  bool object = false;
};

struct SaveFields {
  std::optional<FlagsArg> flags;
};

struct RestoreFields {
  std::optional<LabelArg> label;
  std::optional<FlagsArg> flags;
};

struct SaveArgs {
  StateKinds kinds;
};

struct RestoreArgs {
  std::string label;
  StateKinds kinds;
};

}  // namespace
}  // namespace sorvani::window_state

namespace sorvani::json {

template <>
struct Codec<window_state::FlagsArg> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, window_state::FlagsArg& out) {
    out.valid = token.type == Token::Type::Unsigned && token.unsigned_value <= UINT32_MAX;
    if (out.valid) out.kinds = static_cast<window_state::StateKinds>(token.unsigned_value);
    reading.skip(token);
    return true;
  }
};

template <>
struct Codec<window_state::LabelArg> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, window_state::LabelArg& out) {
    out.valid = token.type == Token::Type::String;
    if (out.valid) out.text.assign(token.text);
    reading.skip(token);
    return true;
  }
};

template <>
struct Codec<window_state::ObjectArg> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, window_state::ObjectArg& out) {
    out.object = token.type == Token::Type::Object;
    reading.skip(token);
    return true;
  }
};

template <>
struct Layout<window_state::SaveFields> {
  using R = window_state::SaveFields;
  static constexpr std::string_view name = "SaveFields";
  static constexpr Field<R> fields[] = {field<&R::flags>("flags")};
};

template <>
struct Layout<window_state::RestoreFields> {
  using R = window_state::RestoreFields;
  static constexpr std::string_view name = "RestoreFields";
  static constexpr Field<R> fields[] = {field<&R::label>("label"), field<&R::flags>("flags")};
};

}  // namespace sorvani::json

namespace sorvani::window_state {
namespace {

// Reads `json` as an object of the record Fields; the reader's depth limit
// holds for whatever a page sends. Broken text keeps its long-standing answer;
// the reader's own words say what else is wrong (nesting, a key twice).
template <class Fields>
Result<Fields> read_fields(const std::string& json) {
  auto words = [](const std::string& problem) -> std::string {
    if (problem.starts_with("recursion limit") || problem.starts_with("duplicate field"))
      return "Invalid arguments: " + problem;
    return "Invalid arguments: not JSON";
  };
  auto root = json::read<ObjectArg>(json);
  if (!root) return make_error(words(root.error_message()));
  if (!root->object) return make_error("Invalid arguments: expected an object");
  auto fields = json::read<Fields>(json);
  if (!fields) return make_error(words(fields.error_message()));
  return fields;
}

// Both commands check the flags first.
Result<StateKinds> checked_kinds(const std::optional<FlagsArg>& flags) {
  if (!flags || !flags->valid) return make_error("Invalid arguments: flags must be an unsigned 32-bit integer");
  if (auto checked = check_state_kinds(flags->kinds); !checked) return checked.error();
  return flags->kinds;
}

Result<SaveArgs> read_save_args(const std::string& json) {
  auto fields = read_fields<SaveFields>(json);
  if (!fields) return fields.error();
  auto kinds = checked_kinds(fields->flags);
  if (!kinds) return kinds.error();
  return SaveArgs{*kinds};
}

Result<RestoreArgs> read_restore_args(const std::string& json) {
  auto fields = read_fields<RestoreFields>(json);
  if (!fields) return fields.error();
  auto kinds = checked_kinds(fields->flags);
  if (!kinds) return kinds.error();
  if (!fields->label || !fields->label->valid) return make_error("Invalid arguments: label must be a string");
  return RestoreArgs{std::move(fields->label->text), *kinds};
}

void answer(shell::Reply& reply, const Status& status) {
  if (status) {
    reply.resolve("null");
  } else {
    reply.reject(status.error_message());
  }
}

}  // namespace

WindowStateKeeper::WindowStateKeeper(std::string identifier, KeeperOptions options) : core_(std::make_shared<Core>()) {
  core_->identifier = std::move(identifier);
  core_->options = std::move(options);
}

WindowStateKeeper::~WindowStateKeeper() = default;

Status WindowStateKeeper::initialize(shell::App&) {
  core_->load();
  return ok_status();
}

void WindowStateKeeper::window_created(shell::App&, const std::shared_ptr<shell::Window>& window) {
  if (!window) return;
  const std::string& label = window->label();
  if (core_->options.excluded.contains(label)) return;
  if (!core_->options.no_restore.contains(label)) (void)core_->restore(*window, core_->options.kinds);
  std::lock_guard lock(core_->mutex);
  core_->table.try_emplace(label);
}

void WindowStateKeeper::window_event(shell::App&, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested || !event.window) return;
  if (core_->options.excluded.contains(event.window->label())) return;
  // The file is written at exit, not here.
  std::lock_guard lock(core_->mutex);
  if (auto it = core_->table.find(event.window->label()); it != core_->table.end())
    (void)refresh_entry(it->second, *event.window, core_->options.kinds);
}

void WindowStateKeeper::exit(shell::App& app) { (void)save(app, core_->options.kinds); }

void WindowStateKeeper::add_calls(shell::App& app, shell::CallRouter& router) {
  const std::string prefix = "plugin:" + name() + "|";
  router.add(prefix + "save_window_state", [&app, core = core_](shell::CommandCall call) {
    auto args = read_save_args(call.args_json);
    if (!args) return call.reply.reject(args.error_message());
    app.spawn([core, windows = core->windows_of_entries(app), kinds = args->kinds,
               reply = std::move(call.reply)]() mutable { answer(reply, core->save(windows, kinds)); });
  });
  router.add(prefix + "restore_state", [&app, core = core_](shell::CommandCall call) {
    auto args = read_restore_args(call.args_json);
    if (!args) return call.reply.reject(args.error_message());
    auto window = app.get_window(args->label);
    if (!window) return call.reply.reject("Couldn't find window with label: " + args->label);
    app.spawn([core, window = std::move(window), kinds = args->kinds, reply = std::move(call.reply)]() mutable {
      answer(reply, core->restore(*window, kinds));
    });
  });
}

Status WindowStateKeeper::save(shell::App& app, StateKinds kinds) {
  return core_->save(core_->windows_of_entries(app), kinds);
}

Status WindowStateKeeper::restore(shell::Window& window, StateKinds kinds) { return core_->restore(window, kinds); }

StateTable WindowStateKeeper::table() const {
  std::lock_guard lock(core_->mutex);
  return core_->table;
}

std::optional<fs::path> WindowStateKeeper::state_file() const { return core_->state_file(); }

}  // namespace sorvani::window_state
