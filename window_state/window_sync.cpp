#include "window_state/window_sync.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sorvani::window_state {

namespace {

// Logical units are physical pixels over the scale of the window's monitor.
Result<double> scale_factor(shell::Window& window) {
  auto monitor = window.current_monitor();
  if (!monitor) return monitor.error();
  if (!*monitor || !((*monitor)->scale_factor > 0)) return 1.0;
  return (*monitor)->scale_factor;
}

// NaN fails every comparison, so it is out of bounds too.
bool within(double size, double largest) { return size >= kMinWindowSize && size <= largest; }

// Whether a saved size can be restored: it has to fit on one of the monitors,
// in logical units, or within the fixed bound when none is known.
bool restorable_size(double width, double height, const std::vector<shell::Monitor>& monitors) {
  double widest = monitors.empty() ? kMaxWindowSize : 0, tallest = widest;
  for (const auto& monitor : monitors) {
    const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    widest = std::max(widest, monitor.width / scale);
    tallest = std::max(tallest, monitor.height / scale);
  }
  return within(width, std::min(widest, kMaxWindowSize)) && within(height, std::min(tallest, kMaxWindowSize));
}

}  // namespace

bool monitor_contains(const shell::Monitor& monitor, std::int32_t x, std::int32_t y) {
  // In 64 bits: x plus width can pass the 32-bit range.
  const std::int64_t left = monitor.x, top = monitor.y;
  return x >= left && x < left + monitor.width && y >= top && y < top + monitor.height;
}

Status apply_saved_state(shell::Window& window, const SavedWindowState& saved, StateKinds kinds) {
  if (includes(kinds, DECORATIONS)) {
    if (auto done = window.set_decorations(saved.decorated); !done) return done;
  }
  // Both the size and the position are checked against the monitors.
  std::vector<shell::Monitor> monitors;
  if (includes(kinds, SIZE) || includes(kinds, POSITION)) {
    auto available = window.available_monitors();
    if (!available) return available.error();
    monitors = std::move(available).value();
  }
  if (includes(kinds, SIZE) && restorable_size(saved.width, saved.height, monitors)) {
    if (auto done = window.set_inner_size(saved.width, saved.height); !done) return done;
  }
  if (includes(kinds, POSITION)) {
    for (const auto& monitor : monitors) {
      if (!monitor_contains(monitor, saved.x, saved.y)) continue;
      if (auto done = window.set_outer_position({saved.x, saved.y}); !done) return done;
    }
  }
  // A saved false never un-maximizes.
  if (includes(kinds, MAXIMIZED) && saved.maximized) {
    if (auto done = window.maximize(); !done) return done;
  }
  if (includes(kinds, FULLSCREEN)) {
    if (auto done = window.set_fullscreen(saved.fullscreen); !done) return done;
  }
  return ok_status();
}

Result<SavedWindowState> read_live_state(shell::Window& window, StateKinds kinds) {
  SavedWindowState state;
  if (includes(kinds, SIZE)) {
    auto scale = scale_factor(window);
    if (!scale) return scale.error();
    auto size = window.inner_size();
    if (!size) return size.error();
    state.width = size->width / *scale;
    state.height = size->height / *scale;
  }
  if (includes(kinds, POSITION)) {
    auto position = window.outer_position();
    if (!position) return position.error();
    const shell::PhysicalPosition place = position->value_or(shell::PhysicalPosition{kUnknownPlace, kUnknownPlace});
    state.x = place.x;
    state.y = place.y;
  }
  const struct {
    StateKind kind;
    Result<bool> (shell::Window::*query)();
    bool SavedWindowState::*field;
  } flags[] = {
      {MAXIMIZED, &shell::Window::is_maximized, &SavedWindowState::maximized},
      {VISIBLE, &shell::Window::is_visible, &SavedWindowState::visible},
      {DECORATIONS, &shell::Window::is_decorated, &SavedWindowState::decorated},
      {FULLSCREEN, &shell::Window::is_fullscreen, &SavedWindowState::fullscreen},
  };
  for (const auto& flag : flags) {
    if (!includes(kinds, flag.kind)) continue;
    auto value = (window.*flag.query)();
    if (!value) return value.error();
    state.*flag.field = *value;
  }
  return state;
}

EntryUpdate read_entry_update(shell::Window& window, StateKinds kinds) {
  EntryUpdate update;
  const auto fail = [&update](const Error& error) {
    update.failure = error;
    return update;
  };

  // Size and position are only taken from a window that is neither maximized
  // nor full screen, so it comes back to its old place and size when it
  // leaves either next time.
  bool maximized = false, fullscreen = false;
  if (includes(kinds, MAXIMIZED) || includes(kinds, SIZE)) {
    auto value = window.is_maximized();
    if (!value) return fail(value.error());
    maximized = *value;
  }
  if (includes(kinds, MAXIMIZED)) update.maximized = maximized;
  if (includes(kinds, FULLSCREEN) || includes(kinds, SIZE)) {
    auto value = window.is_fullscreen();
    if (!value) return fail(value.error());
    fullscreen = *value;
  }
  if (includes(kinds, FULLSCREEN)) update.fullscreen = fullscreen;
  const bool screen_sized = maximized || fullscreen;

  const struct {
    StateKind kind;
    Result<bool> (shell::Window::*query)();
    std::optional<bool> EntryUpdate::*field;
  } flags[] = {
      {DECORATIONS, &shell::Window::is_decorated, &EntryUpdate::decorated},
      {VISIBLE, &shell::Window::is_visible, &EntryUpdate::visible},
  };
  for (const auto& flag : flags) {
    if (!includes(kinds, flag.kind)) continue;
    auto value = (window.*flag.query)();
    if (!value) return fail(value.error());
    update.*flag.field = *value;
  }

  if (includes(kinds, SIZE)) {
    auto scale = scale_factor(window);
    if (!scale) return fail(scale.error());
    auto size = window.inner_size();
    if (!size) return fail(size.error());
    const double width = size->width / *scale, height = size->height / *scale;
    if (!screen_sized && within(width, kMaxWindowSize) && within(height, kMaxWindowSize)) {
      update.width = width;
      update.height = height;
    }
  }

  if (includes(kinds, POSITION)) {
    auto position = window.outer_position();
    if (!position) return fail(position.error());
    // A place the window had under another display server is no longer its
    // place: it is forgotten rather than restored there later.
    if (!*position) {
      update.position = shell::PhysicalPosition{kUnknownPlace, kUnknownPlace};
      return update;
    }
    auto monitor = window.current_monitor();
    // Without a monitor to check against, the last good position stays.
    if (!monitor) return update;
    if (*monitor && !screen_sized && monitor_contains(**monitor, (*position)->x, (*position)->y))
      update.position = **position;
  }
  return update;
}

void apply_entry_update(SavedWindowState& entry, const EntryUpdate& update) {
  if (update.maximized) entry.maximized = *update.maximized;
  if (update.fullscreen) entry.fullscreen = *update.fullscreen;
  if (update.decorated) entry.decorated = *update.decorated;
  if (update.visible) entry.visible = *update.visible;
  if (update.width) entry.width = *update.width;
  if (update.height) entry.height = *update.height;
  if (update.position) {
    entry.x = update.position->x;
    entry.y = update.position->y;
  }
}

Status refresh_entry(SavedWindowState& entry, shell::Window& window, StateKinds kinds) {
  const EntryUpdate update = read_entry_update(window, kinds);
  apply_entry_update(entry, update);
  if (update.failure) return *update.failure;
  return ok_status();
}

}  // namespace sorvani::window_state
