/*
 * Resolves relative folders against the directory of the executable, which is found through the
 * /proc/self/exe link.
 */
#include "util/program_folder.h"

#include <string_view>

namespace sorvani {

std::filesystem::path running_program() {
  std::error_code error;
  // On failure this yields an empty path, which the caller takes as an unknown program.
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<std::filesystem::path> from_program_folder(const std::vector<std::string>& folders) {
  const std::filesystem::path program = running_program();
  std::vector<std::filesystem::path> paths;
  for (const std::string& folder : folders) {
    std::filesystem::path path(folder);
    if (path.is_relative()) {
      if (program.empty()) continue;
      // Purely textual: "../share" for /opt/x/bin/app becomes /opt/x/share.
      path = (program.parent_path() / path).lexically_normal();
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace sorvani
