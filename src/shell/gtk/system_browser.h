#pragma once
// Addresses the program does not show itself go to the desktop's default
// handler for them: the system browser, the mail program.

#include <string>

#include "util/result.h"

namespace sorvani::shell::gtk {

// Hands `uri` over with no shell in between, and only a web or mail address:
// a file: or custom-scheme address from a page could start any program.
// The error says why when it is refused or cannot be opened.
Status open_in_system_browser(const std::string& uri);

}  // namespace sorvani::shell::gtk
