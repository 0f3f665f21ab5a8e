#pragma once
// The window operations every page allowed to call the host can use: drag the
// window, query and switch full screen, zoom, open an address in the system
// browser. Named "shell:<operation>".

#include <functional>
#include <string>

#include "shell/call_router.h"
#include "util/result.h"

namespace sorvani::shell {

// `open_in_browser` hands an address to the desktop; it runs on the main thread.
void add_builtin_calls(CallRouter& router, std::function<Status(const std::string& uri)> open_in_browser);

}  // namespace sorvani::shell
