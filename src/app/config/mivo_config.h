#pragma once
// The application configuration document (mivo.json), compiled into the
// program and read once at start: the main window (read by
// window/build_window), the user agent, and whether there is a menu bar and a
// tray (read by main/run_app). Plain records; how they read from JSON is in
// config_layout.h.

#include <string>
#include <vector>

namespace sorvani::config {

// One value per desktop platform.
template <class T>
struct PlatformSpecific {
  T macos{};
  T linux{};
  T windows{};
};

struct WindowConfig {
  // An absolute address when `url_type` is "web", a place in the embedded
  // front-end bundle when it is "local"; checked when the window is built.
  std::string url;
  bool transparent = false;
  bool fullscreen = false;
  double width = 0;   // logical pixels
  double height = 0;  // logical pixels
  bool resizable = false;
  std::string url_type;
};

struct MivoConfig {
  // Only the first window is opened; the rest are read and checked all the same.
  std::vector<WindowConfig> windows;
  PlatformSpecific<std::string> user_agent;
  PlatformSpecific<bool> menu;
  PlatformSpecific<bool> system_tray;
};

}  // namespace sorvani::config
