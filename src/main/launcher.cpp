// Sorvani as the desktop starts it. A launch while the program runs hands over
// to it here, with GIO alone: loading GTK and the engine takes most of a
// start, and a launch that only raises the running window needs neither.
// Otherwise this process becomes the program.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launch_target.h"
#include "shell/early_hand_over.h"
#include "util/program_folder.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  if (sorvani::shell::hand_over_early(sorvani::launch::kIdentifier, arguments)) return 0;
  const std::vector<std::string> paths(std::begin(sorvani::launch::kProgramPaths),
                                       std::end(sorvani::launch::kProgramPaths));
  std::string tried;
  for (const auto& program : sorvani::from_program_folder(paths)) {
    if (access(program.c_str(), X_OK) != 0) {
      tried += " " + program.string();
      continue;
    }
    execv(program.c_str(), argv);
    std::fprintf(stderr, "sorvani: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "sorvani: the program is not where its launcher looks for it:%s\n", tried.c_str());
  return 1;
}
