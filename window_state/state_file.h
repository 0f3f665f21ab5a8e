#pragma once
// The saved states of all windows and the bytes of the state file: an entry
// count, then per entry the label and the fields, all little-endian, no header.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "util/result.h"

namespace sorvani::window_state {

// The x and y of a window whose place is not known (a Wayland compositor tells
// no program where its windows are): on no monitor, so never applied.
inline constexpr std::int32_t kUnknownPlace = INT32_MIN;

// A default-constructed record is the default record, which a restore leaves alone.
struct SavedWindowState {
  double width = 0;  // inner size in logical units
  double height = 0;
  std::int32_t x = 0;  // outer position in physical pixels
  std::int32_t y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const SavedWindowState&) const = default;
};

// Keyed by window label.
using StateTable = std::map<std::string, SavedWindowState, std::less<>>;

std::string encode_state_table(const StateTable& table);

// Any fault in the bytes fails the whole file; bytes after the last entry are
// ignored and a later entry for the same label wins.
Result<StateTable> decode_state_table(std::string_view bytes);

}  // namespace sorvani::window_state
