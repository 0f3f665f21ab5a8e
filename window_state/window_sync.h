#pragma once
// Carrying a saved state onto a live window and reading it back. Each returns
// at the first window request that fails, with that request's error.

#include <cstdint>
#include <optional>

#include "shell/window.h"
#include "util/result.h"
#include "window_state/state_file.h"
#include "window_state/state_kinds.h"

namespace sorvani::window_state {

// Left and top edges are inside, right and bottom edges outside.
bool monitor_contains(const shell::Monitor& monitor, std::int32_t x, std::int32_t y);

// Bounds of a window size worth saving or restoring, in logical units. A
// restored size must also fit on the largest attached monitor; the upper
// bound here stands in when no monitor is known.
inline constexpr double kMinWindowSize = 50;
inline constexpr double kMaxWindowSize = 100000;

// Decorations, size, position (only onto an attached monitor), maximized and
// full screen, as `kinds` selects. Does not show the window. A size out of
// bounds (not a number, too small, larger than every monitor) is skipped as
// if it had not been saved.
Status apply_saved_state(shell::Window& window, const SavedWindowState& saved, StateKinds kinds);

// A record of the window as it is now, for a window with no saved entry;
// fields outside `kinds` keep their defaults. A place nobody is told is
// kUnknownPlace.
Result<SavedWindowState> read_live_state(shell::Window& window, StateKinds kinds);

// What a refresh would change in an entry, read from the window. A maximized
// or full-screen window, a size out of bounds or a place outside its monitor leave the old
// values; a place nobody is told makes the entry's kUnknownPlace.
struct EntryUpdate {
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> decorated;
  std::optional<bool> visible;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<shell::PhysicalPosition> position;
  // The request that stopped the reading; the fields read before it still apply.
  std::optional<Error> failure;
};

EntryUpdate read_entry_update(shell::Window& window, StateKinds kinds);
void apply_entry_update(SavedWindowState& entry, const EntryUpdate& update);

// Both of the above in one go.
Status refresh_entry(SavedWindowState& entry, shell::Window& window, StateKinds kinds);

}  // namespace sorvani::window_state
