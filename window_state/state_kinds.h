#pragma once
// Which parts of a window's state are saved and restored: a set of bits.

#include <cstdint>
#include <string>

#include "util/result.h"

namespace sorvani::window_state {

using StateKinds = std::uint32_t;

enum StateKind : StateKinds {
  SIZE = 1,
  POSITION = 2,
  MAXIMIZED = 4,
  VISIBLE = 8,
  DECORATIONS = 16,
  FULLSCREEN = 32,
};

inline constexpr StateKinds ALL_STATE_KINDS = 63;

inline bool includes(StateKinds kinds, StateKind kind) { return (kinds & kind) != 0; }

// Kinds from outside (a page) may carry bits we don't know.
inline Status check_state_kinds(StateKinds kinds) {
  if ((kinds & ~ALL_STATE_KINDS) != 0) return make_error("Invalid state flags bits: " + std::to_string(kinds));
  return ok_status();
}

}  // namespace sorvani::window_state
