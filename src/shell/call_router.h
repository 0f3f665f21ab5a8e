#pragma once
// Every call a page makes goes through one router: whether the caller's origin
// may call the host is decided here, then the call's name picks its handler.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace sorvani::shell {

// Where the program's embedded bundle is served; its pages may always call.
inline constexpr std::string_view kBundleOrigin = "sorvani://localhost";

class CallRouter {
 public:
  // Runs on the main thread, must not block it, and answers through call.reply.
  using Handler = std::function<void(CommandCall call)>;

  // Pages of these origins (scheme://host[:port]) may call the host.
  explicit CallRouter(std::vector<std::string> allowed_origins = {});

  // A name taken twice is a mistake in the program: std::logic_error.
  void add(std::string name, Handler handler);

  bool origin_may_call(std::string_view origin) const;

  // Hands the call to its handler; an unknown name is rejected. The caller
  // has checked the origin before reading the call.
  void route(CommandCall call) const;

 private:
  std::vector<std::string> allowed_origins_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace sorvani::shell
