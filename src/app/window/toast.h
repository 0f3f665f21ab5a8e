#pragma once
// Notices shown on the page through its toast function.

#include <string_view>

#include "shell/window.h"

namespace sorvani {

// Asks the window's current page to show `message` as a toast. Returns once
// the request is handed over; a page without the toast function shows nothing.
void show_toast(shell::Window& window, std::string_view message);

}  // namespace sorvani
