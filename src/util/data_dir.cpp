#include "util/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "util/fatal.h"
#include "util/utf8.h"

namespace sorvani {

namespace {

// A user base folder and what may be made for it, outermost first: an
// absolute $XDG_…_HOME alone, else the folders from $HOME down to the default.
struct Base {
  std::filesystem::path path;
  std::vector<std::filesystem::path> to_make;
};

std::optional<Base> find_base(const char* variable, std::initializer_list<const char*> under_home,
                              const std::optional<std::filesystem::path>& home) {
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/')
    return Base{std::filesystem::path(xdg), {std::filesystem::path(xdg)}};
  if (!home) return std::nullopt;
  Base base{*home, {}};
  for (const char* step : under_home) base.to_make.push_back(base.path /= step);
  return base;
}

std::optional<Base> find_base(const char* variable, std::initializer_list<const char*> under_home) {
  return find_base(variable, under_home, home_dir());
}

// Makes what is missing of a base folder, private; what exists stays as it is.
Status make_base(const char* variable, std::initializer_list<const char*> under_home) {
  auto base = find_base(variable, under_home);
  if (!base) return make_error("Failed to get data dir");
  for (const auto& folder : base->to_make) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) continue;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      const int error = errno;
      return make_error("Can't create dir " + lossy_utf8(folder.native()) + ": " +
                        std::system_category().message(error));
    }
  }
  return ok_status();
}

constexpr std::initializer_list<const char*> kConfigUnderHome = {".config"};
constexpr std::initializer_list<const char*> kDataUnderHome = {".local", "share"};

}  // namespace

std::optional<std::filesystem::path> home_dir(bool or_account) {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  if (!or_account) return std::nullopt;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::filesystem::path config_dir_for(const std::filesystem::path& home) {
  return find_base("XDG_CONFIG_HOME", kConfigUnderHome, home)->path;
}

std::optional<std::filesystem::path> user_config_dir() {
  auto base = find_base("XDG_CONFIG_HOME", kConfigUnderHome);
  return base ? std::optional(base->path) : std::nullopt;
}

std::optional<std::filesystem::path> user_data_dir() {
  auto base = find_base("XDG_DATA_HOME", kDataUnderHome);
  return base ? std::optional(base->path) : std::nullopt;
}

Status prepare_user_data_base() { return make_base("XDG_DATA_HOME", kDataUnderHome); }

Result<std::filesystem::path> prepare_data_dir(std::string_view product_name) {
  std::optional<std::filesystem::path> config_dir = user_config_dir();
  if (!config_dir) return make_error("Failed to get data dir");
  std::filesystem::path data_dir = *config_dir / product_name;
  // A base that cannot be made shows as the data folder that cannot be made.
  (void)make_base("XDG_CONFIG_HOME", kConfigUnderHome);

  struct stat status {};
  if (::stat(data_dir.c_str(), &status) == 0) return data_dir;
  // The process's file-creation mask takes its bits off 0777.
  if (::mkdir(data_dir.c_str(), 0777) != 0) return make_error("Can't create dir " + lossy_utf8(data_dir.native()));
  return data_dir;
}

std::filesystem::path get_data_dir(const std::optional<std::string>& product_name) {
  if (!product_name) fatal_silent();
  auto data_dir = prepare_data_dir(*product_name);
  if (!data_dir) fatal(data_dir.error_message());
  // The web view's storage can do without; it says so itself when it fails.
  if (auto data_base = prepare_user_data_base(); !data_base)
    std::fprintf(stderr, "sorvani: %s\n", data_base.error_message().c_str());
  return std::move(data_dir).value();
}

}  // namespace sorvani
