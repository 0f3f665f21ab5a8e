#pragma once
// The window operations every page allowed to call the host can use: drag the
// window, query and switch full screen, zoom, open an address in the system
// browser, show a count of unread items on the desktop. Named "shell:<operation>".

#include <cstdint>
#include <functional>
#include <string>

#include "shell/call_router.h"
#include "util/result.h"

namespace sorvani::shell {

// `open_in_browser` hands an address to the desktop, `show_unread` a count of
// unread items (0 for none); both run on the main thread.
void add_builtin_calls(CallRouter& router, std::function<Status(const std::string& uri)> open_in_browser,
                       std::function<void(std::uint32_t count)> show_unread);

}  // namespace sorvani::shell
