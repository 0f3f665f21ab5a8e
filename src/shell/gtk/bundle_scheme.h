#pragma once
// The program's own scheme for its embedded bundle: sorvani://localhost/PATH
// serves the bundle's file at PATH.

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/host_context.h"

namespace sorvani::shell::gtk {

inline constexpr const char* kBundleScheme = "sorvani";

// The assets live as long as the context.
void register_bundle_scheme(WebKitWebContext* context, const std::vector<Asset>& assets);

}  // namespace sorvani::shell::gtk
