#include "util/downloads_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "util/data_dir.h"
#include "util/own_file.h"

namespace sorvani {
namespace {

// A few lines in practice.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// The value of one `XDG_DOWNLOAD_DIR="..."` line, if the line is one.
// Values are either "$HOME/..." or absolute; anything else is ignored.
std::optional<std::string> parse_download_dir_line(std::string_view line, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with(kKey)) return std::nullopt;
  line.remove_prefix(kKey.size());
  skip_blanks();
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);

  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      value.push_back(line[++i]);
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value.push_back(line[i]);
    }
  }
  if (!closed) return std::nullopt;

  std::string path;
  if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
    path = home + value.substr(5);
  } else if (value.starts_with('/')) {
    path = value;
  } else {
    return std::nullopt;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string system_error_text(int error) { return std::system_category().message(error); }

// Like mkdir -p; an existing entry that is not a folder is an error.
Status make_folders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok_status();
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') continue;
    const std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    const int error = errno;
    if (error != EEXIST) return make_error(system_error_text(error));
    if (::stat(prefix.c_str(), &st) != 0) return make_error(system_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return make_error(system_error_text(ENOTDIR));
  }
  return ok_status();
}

}  // namespace

Result<std::string> find_downloads_folder() {
  const auto home_path = home_dir(/*or_account=*/true);
  if (!home_path) return make_error("no home folder is known, so there is no downloads folder");
  const std::string home = home_path->string();
  std::optional<std::string> folder;
  // The user's own file, so a link is followed; but a pipe there must not
  // hold a download up for ever, nor a huge file fill the memory.
  const std::string dirs_path = (config_dir_for(*home_path) / "user-dirs.dirs").string();
  auto dirs = read_regular_file(dirs_path, kMaxUserDirsBytes, Links::Follow);
  if (!dirs) std::fprintf(stderr, "sorvani: %s is left aside: %s\n", dirs_path.c_str(), dirs.error_message().c_str());
  if (dirs && *dirs) {
    std::string_view rest = **dirs;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      if (auto path = parse_download_dir_line(rest.substr(0, end), home)) folder = std::move(path);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  if (folder) return *folder;
  return home + "/Downloads";
}

Result<std::string> downloads_folder() {
  auto folder = find_downloads_folder();
  if (!folder) return folder;
  if (auto made = make_folders(*folder); !made) return made.error();
  return folder;
}

}  // namespace sorvani
