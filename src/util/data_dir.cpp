#include "util/data_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "util/fatal.h"

namespace sorvani {

namespace {

// `bytes` as valid UTF-8, each broken sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid < length && i + valid < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + valid]);
      if (next < (valid == 1 ? low : 0x80) || next > (valid == 1 ? high : 0xBF)) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

Result<std::filesystem::path> prepare_data_dir(std::string_view product_name) {
  std::optional<std::filesystem::path> config_dir = user_config_dir();
  if (!config_dir) return make_error("Failed to get data dir");
  std::filesystem::path data_dir = *config_dir / product_name;

  struct stat status {};
  if (::stat(data_dir.c_str(), &status) == 0) return data_dir;
  // The process's file-creation mask takes its bits off 0777.
  if (::mkdir(data_dir.c_str(), 0777) != 0) return make_error("Can't create dir " + lossy_utf8(data_dir.native()));
  return data_dir;
}

std::filesystem::path get_data_dir(config::HostSettings settings) {
  if (!settings.product_name) fatal_silent();
  auto data_dir = prepare_data_dir(*settings.product_name);
  if (!data_dir) fatal(data_dir.error_message());
  return std::move(data_dir).value();
}

}  // namespace sorvani
