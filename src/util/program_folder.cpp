#include "util/program_folder.h"

namespace sorvani {

std::vector<std::filesystem::path> from_program_folder(const std::vector<std::string>& folders) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> paths;
  for (const std::string& folder : folders) {
    std::filesystem::path path(folder);
    if (path.is_relative()) {
      if (program.empty()) continue;
      path = (program.parent_path() / path).lexically_normal();
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace sorvani
