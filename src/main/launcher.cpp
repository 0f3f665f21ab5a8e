// What the user runs: starts the program (in libexec) in this same process,
// with the GL driver's compiler first in the dynamic loader's search.
//
// Wherever GL is Mesa's (software rendering, and every Mesa GPU driver, which
// Debian builds into one driver library), the engine's first GL context loads
// Mesa's driver and with it LLVM, which makes some 20,000 symbol lookups, most
// of them for its own symbols. Loaded after the program's 170 libraries, each
// of those walks most of them first; loaded first, LLVM's own are found at
// once, and the page shows about a tenth sooner. Where GL is not Mesa's, LLVM is never
// loaded, and loading it would only cost time and memory, so the choice is made
// here, on the machine, before the program is loaded. The program takes LLVM
// back out of LD_PRELOAD for the processes it starts (see
// src/shell/gtk/engine_libraries.h).

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/loader_preload.h"

int main(int, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::fprintf(stderr, "%s: cannot find where this program is: %s\n", argv[0], std::strerror(errno));
    return 127;
  }
  std::string program(self, static_cast<std::size_t>(length));
  program.resize(program.rfind('/') + 1);
  program += SORVANI_LAUNCHED_PROGRAM;

  const std::string compiler = SORVANI_GL_COMPILER_LIBRARY;
  if (!compiler.empty() && access(compiler.c_str(), R_OK) == 0 && sorvani::gl_is_mesa("/proc/driver")) {
    const char* given = std::getenv("LD_PRELOAD");
    if (auto preload = sorvani::preload_adding(given, compiler)) {
      // What the program needs to give its own children the user's value back.
      if (given) setenv("SORVANI_GIVEN_PRELOAD", given, 1);
      setenv("SORVANI_PRELOAD_ADDED", compiler.c_str(), 1);
      setenv("LD_PRELOAD", preload->c_str(), 1);
    }
  }

  execv(program.c_str(), argv);
  std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], program.c_str(), std::strerror(errno));
  return 127;
}
