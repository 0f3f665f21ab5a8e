#pragma once
// What the program is: its names, icons, origins and the shell's own settings,
// generated at build time from the host-settings document
// (cmake/host_context.cpp.in) and handed to the shell, which reads it for the
// whole run. The program itself reads the same document once more at start
// (app/config/host_settings.h) for its product name only.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvani::shell {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
};

struct TraySettings {
  std::string icon_path;
  std::string_view icon_png;  // the image itself, embedded
  bool icon_as_template = false;
  bool menu_on_left_click = true;
};

struct Asset {
  std::string path;  // "/cli.js"
  std::string_view content;
  std::string mime_type;
};

struct HostContext {
  std::string product_name;
  std::string version_text;
  Version version;
  std::string identifier;
  std::string author;
  std::string description;
  std::vector<std::string> bundle_icons;
  TraySettings tray;
  std::vector<std::string> fs_scope;
  bool global_bridge = true;
  // Origins ("https://host[:port]") whose pages may call the host from the main window.
  std::vector<std::string> remote_origins;
  std::string frontend_dist;
  std::string_view default_window_icon_png;
  std::vector<Asset> assets;
  // Test builds only: the web view accepts the local test site's self-signed certificate.
  bool accept_invalid_certificates = false;
  // Test builds only: the page bridge lets pages send raw calls, as a broken web
  // process could, and tells them of each call (see bridge.js).
  bool bridge_test_hooks = false;
  // Test builds only: pages get the engine's stand-in camera, microphone and
  // screen, which ask like real ones but need no device and no desktop portal.
  bool mock_capture_devices = false;
  // Folders holding the program's module for the engine's web process, tried
  // in order; a relative one is taken from the executable's folder.
  std::vector<std::string> web_process_module_dirs;
  // Folders holding the program's catalogs of translated texts
  // (<folder>/zh_CN/LC_MESSAGES/sorvani.mo), tried in order, the same way.
  std::vector<std::string> locale_dirs;
  // Where the program's launcher is, tried in order the same way: what a
  // start at login runs. Where none is there, the program itself.
  std::vector<std::string> launcher_paths;
  // How long a window stays without input or a new page before its web
  // process is asked to give back the memory it grew.
  std::chrono::seconds idle_memory_release_delay{std::chrono::minutes(5)};
};

}  // namespace sorvani::shell
