#pragma once
// The program's own menu bar and what its two custom items do.

#include "shell/menu_model.h"

namespace sorvani::menu {

inline constexpr const char* kGoToUrlId = "goto_url";
inline constexpr const char* kGoToUrlAccelerator = "CmdOrCtrl+Shift+L";

shell::Menu get_menu();

// Reacts to the custom items: "close" minimizes the window, "goto_url" opens
// the page's go-to-URL dialog. Native items never come here.
void menu_event_handle(shell::MenuEvent event);

}  // namespace sorvani::menu
