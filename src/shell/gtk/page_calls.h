#pragma once
// Calls from pages to the host. The page bridge lives in the program's module
// in the web process, which sends each call to the calling page's web view as
// one of the engine's user messages: no network load, so no security policy of
// the page can refuse it. The message names the calling document's origin and
// carries the framed call (shell/call_framing.h) in a memory file, so large
// byte arrays come whole, without a copy through text.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/call_router.h"
#include "shell/window.h"

namespace sorvani::shell::gtk {

// Tells the module, before each web process starts, which origins' documents
// get the page bridge, and whether it has its test hooks (test builds).
void start_web_process_module(WebKitWebContext* context, std::vector<std::string> bridge_origins, bool test_hooks);

// Takes the calls that the pages of `view` send, for `window`, through the
// router. The router outlives every view.
void take_page_calls(WebKitWebView* view, const CallRouter& router, std::weak_ptr<Window> window);

}  // namespace sorvani::shell::gtk
