/*
 * Keeps a table of handlers by call name and a list of permitted origins. The two checks are
 * independent: route() does not look at the origin, so origin_may_call() has to be asked first.
 */
#include "shell/call_router.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sorvani::shell {

CallRouter::CallRouter(std::vector<std::string> allowed_origins) : allowed_origins_(std::move(allowed_origins)) {}

void CallRouter::add(std::string name, Handler handler) {
  if (handlers_.contains(name)) throw std::logic_error("the call " + name + " is handled twice");
  handlers_.emplace(std::move(name), std::move(handler));
}

bool CallRouter::origin_may_call(std::string_view origin) const {
  // An empty origin is refused even if the list contains one. The comparisons below are exact, so
  // a differing port or a trailing slash does not match.
  if (origin.empty()) return false;
  if (origin == kBundleOrigin) return true;
  return std::find(allowed_origins_.begin(), allowed_origins_.end(), origin) != allowed_origins_.end();
}

void CallRouter::route(CommandCall call) const {
  const auto found = handlers_.find(call.name);
  if (found == handlers_.end()) return call.reply.reject("command " + call.name + " not found");
  found->second(std::move(call));
}

}  // namespace sorvani::shell
