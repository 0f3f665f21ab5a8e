#pragma once
// The flags a launch gives the program, read alike by the launcher, the
// early hand-over and the shell.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace sorvani::shell {

// WebKitWebDriver drives the main window (test builds only).
inline constexpr std::string_view kAutomationFlag = "--automation";
// A start at login: in the tray, and a running instance is left as it is.
inline constexpr std::string_view kHiddenFlag = "--hidden";

// Whether a launch's arguments, the program's own name first, hold `flag`.
inline bool has_flag(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), flag) != arguments.end();
}

}  // namespace sorvani::shell
