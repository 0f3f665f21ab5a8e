#pragma once
// The page bridge's channel: pages POST calls to a scheme of the program's own,
// where the engine sets the caller's Origin header, so a call can be refused by
// origin before any handler sees it, and byte arrays travel raw.

#include <webkit2/webkit2.h>

namespace sorvani::shell::gtk {

class GtkApp;

inline constexpr const char* kIpcScheme = "sorvani-ipc";
inline constexpr const char* kBundleScheme = "sorvani";
// Where the embedded bundle is served; relative start locations resolve against it.
inline constexpr const char* kBundleOrigin = "sorvani://localhost";

void register_schemes(WebKitWebContext* context, GtkApp& app);

}  // namespace sorvani::shell::gtk
