#pragma once
// With SORVANI_TRACE_STARTUP set, each start-up step is printed with the time
// it was reached on the monotonic clock, for the start-up benchmark to line up
// with its own clock.

#include <glib.h>

#include <cstdio>

namespace sorvani::shell::gtk {

inline void trace_step(const char* step) {
  static const bool tracing = g_getenv("SORVANI_TRACE_STARTUP") != nullptr;
  if (tracing) std::fprintf(stderr, "sorvani: start-up step %s at %.3f ms\n", step, g_get_monotonic_time() / 1000.0);
}

}  // namespace sorvani::shell::gtk
