// libFuzzer target for LD_PRELOAD lists: whatever the user's list holds, the
// library is added once, after the user's own, which stay as they were; and a
// library is found in a list exactly when splitting it at spaces and colons
// gives that name.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "json_oracle.h"
#include "util/loader_preload.h"

namespace {

bool split_names(std::string list, const std::string& library) {
  for (char& c : list)
    if (c == ':') c = ' ';
  std::istringstream names(list);
  for (std::string name; names >> name;)
    if (name == library) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sorvani::fuzz::check;
  // The first line names the library, the rest is the user's list; neither
  // can hold a NUL in an environment.
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos) return 0;
  const std::string library = text.substr(0, newline);
  if (library.empty() || library.find_first_of(" :\t\n\v\f\r") != std::string::npos) return 0;
  const std::string given = text.substr(newline + 1);
  if (given.find_first_of("\t\n\v\f\r") != std::string::npos) return 0;

  const bool present = sorvani::preload_names(given, library);
  check(present == split_names(given, library));
  const auto added = sorvani::preload_adding(given.c_str(), library);
  check(added.has_value() != present);
  if (added) {
    check(sorvani::preload_names(*added, library));
    check(std::string_view(*added).ends_with(library));
    const std::string before = added->substr(0, added->size() - library.size());
    // An empty list, or one of separators only, is replaced.
    check(before.empty() ? given.find_first_not_of(" :") == std::string::npos : before == given + " ");
  }
  const auto unset = sorvani::preload_adding(nullptr, library);
  check(unset && *unset == library);
  return 0;
}
