/*
 * Splits and extends a preload list, and looks for one driver folder. preload_adding() asks
 * preload_names() first, so a library already listed is not added twice.
 */
#include "util/loader_preload.h"

#include <sys/stat.h>

namespace sorvani {

bool preload_names(std::string_view preload, std::string_view library) {
  constexpr std::string_view separators = " :";
  for (std::size_t start = 0; start < preload.size();) {
    // Runs of separators yield no empty entries: "a.so: b.so" gives "a.so" and "b.so".
    start = preload.find_first_not_of(separators, start);
    if (start == std::string_view::npos) break;
    std::size_t end = preload.find_first_of(separators, start);
    if (end == std::string_view::npos) end = preload.size();
    if (preload.substr(start, end - start) == library) return true;
    start = end;
  }
  return false;
}

std::optional<std::string> preload_adding(const char* preload, std::string_view library) {
  const std::string_view given = preload ? preload : "";
  if (preload_names(given, library)) return std::nullopt;
  // A list of nothing but separators counts as empty, so the result carries no leading blanks.
  if (given.find_first_not_of(" :") == std::string_view::npos) return std::string(library);
  std::string joined(given);
  joined += ' ';
  joined += library;
  return joined;
}

bool gl_is_mesa(const std::string& driver_reports) {
  struct stat info {};
  return stat((driver_reports + "/nvidia").c_str(), &info) != 0;
}

}  // namespace sorvani
