#include "util/download_naming.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

namespace sorvani {
namespace {

// Room left for "-4294967295", so that numbering never makes a name too long
// for the file system (255 bytes).
constexpr std::size_t kMaxNameBytes = 255 - 11;

// A path cut into its folder (with the trailing "/", if any), the stem and the
// extension of its last component. A leading "." does not start an extension.
struct PathParts {
  std::string_view folder;
  std::string_view stem;
  std::string_view extension;
  bool has_extension = false;
};

PathParts split_path(std::string_view path) {
  const auto slash = path.rfind('/');
  PathParts parts;
  parts.folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.stem = name;
    return parts;
  }
  parts.stem = name.substr(0, dot);
  parts.extension = name.substr(dot + 1);
  parts.has_extension = true;
  return parts;
}

// "123" or "+123", at most 4294967295.
bool parse_counter(std::string_view text, std::uint32_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  value = static_cast<std::uint32_t>(n);
  return true;
}

// Any entry, following links; a failed look counts as nothing there.
bool entry_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string next_numbered_path(std::string_view path) {
  const PathParts parts = split_path(path);
  std::string stem;
  std::uint32_t counter = 0;
  const auto dash = parts.stem.rfind('-');
  if (dash != std::string_view::npos && parse_counter(parts.stem.substr(dash + 1), counter)) {
    // Wraps from 4294967295 to 0 on purpose.
    ++counter;
    stem = std::string(parts.stem.substr(0, dash + 1)) + std::to_string(counter);
  } else {
    stem = std::string(parts.stem) + "-1";
  }
  std::string next(parts.folder);
  next += stem;
  if (parts.has_extension) {
    next += '.';
    next += parts.extension;
  }
  return next;
}

std::string check_file_or_append(std::string path) {
  while (entry_exists(path)) path = next_numbered_path(path);
  return path;
}

std::string download_file_name(std::string_view filename) {
  std::string name;
  name.reserve(filename.size());
  for (const char c : filename) {
    if (c == '\0') continue;
    name.push_back(c == '/' || c == '\\' ? '_' : c);
  }
  // A leading dot would hide the file in the Downloads folder, as browsers know.
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) return "download";
  if (name.size() <= kMaxNameBytes) return name;

  // Too long: shorten the stem and keep the extension, unless the extension
  // itself would take more than half the room.
  const PathParts parts = split_path(name);
  if (parts.has_extension && parts.extension.size() + 1 <= kMaxNameBytes / 2) {
    std::string shortened(cut_utf8(parts.stem, kMaxNameBytes - parts.extension.size() - 1));
    shortened += '.';
    shortened += parts.extension;
    return shortened;
  }
  return std::string(cut_utf8(name, kMaxNameBytes));
}

}  // namespace sorvani
