#pragma once
// What the program is, compiled in and handed to the shell when it runs.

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
};

}  // namespace sorvani::shell
