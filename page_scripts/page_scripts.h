#pragma once
// The scripts every page of the main window runs, in this order.

#include <string_view>

namespace sorvani::page_scripts {

extern const std::string_view page_ui;
extern const std::string_view page_events;
extern const std::string_view page_style;
extern const std::string_view page_addons;
// Sets window.mivoWindowTitleTransparent for a window with a transparent title bar.
extern const std::string_view title_transparent;

}  // namespace sorvani::page_scripts
