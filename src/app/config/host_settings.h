#pragma once
// The host-settings document as the program reads it at run time. The window
// shell works from a compiled copy of the same document (the host context);
// of this one the program needs the product name alone, and skips the rest.

#include <optional>
#include <string>

namespace sorvani::config {

struct HostSettings {
  // Names the data folder; a document without it is a broken build.
  std::optional<std::string> product_name;
};

}  // namespace sorvani::config
