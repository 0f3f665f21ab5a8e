#pragma once
// Stops the program for a condition a correctly built program never meets.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sorvani {

[[noreturn]] inline void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(EXIT_FAILURE);
}

// A failed window request that cannot fail in a correct build: no message of our own.
[[noreturn]] inline void fatal_silent() { std::exit(EXIT_FAILURE); }

}  // namespace sorvani
