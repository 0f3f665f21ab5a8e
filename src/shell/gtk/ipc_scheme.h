#pragma once
// The page bridge's channel: pages POST calls to a scheme of the program's own,
// where the engine sets the caller's Origin header, so a call can be refused by
// origin before any handler sees it, and byte arrays travel raw.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/call_router.h"
#include "shell/host_context.h"
#include "shell/window.h"

namespace sorvani::shell::gtk {

inline constexpr const char* kIpcScheme = "sorvani-ipc";
inline constexpr const char* kBundleScheme = "sorvani";

// What the two schemes serve: page calls, through the router, from the window
// of the calling web view; and the embedded bundle.
struct SchemeServices {
  const CallRouter* router = nullptr;
  std::function<std::shared_ptr<Window>(WebKitWebView*)> window_for_view;
  const std::vector<Asset>* assets = nullptr;
};

// The services live as long as the context.
void register_schemes(WebKitWebContext* context, SchemeServices services);

}  // namespace sorvani::shell::gtk
