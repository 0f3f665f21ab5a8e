#pragma once
// One native window with its web view, as the rest of the program sees it.
//
// Requests made on the main thread are carried out before they return. Made
// from any other thread they are queued to the main loop in order: actions
// return once queued, queries wait for the answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace sorvani::shell {

// A display, in physical pixels of the desktop's coordinate space.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// One cookie of the web view's store, as a request to its site would carry it.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // a leading "." also matches the domain's subdomains
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::int64_t expires = 0;  // seconds since the epoch; 0 for a session cookie
};

// What a request from the page would carry as the page's own, so that the
// program's own requests look like the web view's.
struct PageSession {
  // The web view's cookies for the address; none for other sites.
  std::vector<Cookie> cookies;
  // The page's address, which each Referer is made from (referrer_policy.h).
  std::string referrer;
  std::string user_agent;
  std::string accept_language;
  // The proxies the system names for the address, best first, as GIO gives
  // them: "direct://", "http://host:port", "socks://host:port"... Empty when
  // unknown.
  std::vector<std::string> proxies;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Actions.
  virtual Status show() = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_focus() = 0;
  virtual Status set_inner_size(double logical_width, double logical_height) = 0;
  // Does nothing where the display server places windows itself (Wayland).
  virtual Status set_outer_position(PhysicalPosition position) = 0;
  // Starts moving the window with the pointer, as a drag on a title bar does.
  virtual Status start_dragging() = 0;
  // The engine's page zoom (1 is 100 %); each origin shown keeps its own.
  virtual Status set_zoom(double level) = 0;
  // Runs a script in the current page; does not wait for it or look at its outcome.
  virtual Status eval(std::string script) = 0;
  // The session a request for `uri` would carry if the page made it. Addresses
  // outside the site's own origins get no cookies: no other site gets ours.
  // `done` runs exactly once, on the main thread; a window that is gone gives
  // an empty session.
  virtual void session_for(std::string uri, std::function<void(PageSession)> done) = 0;

  // Queries.
  virtual Result<PhysicalSize> inner_size() = 0;
  // None where the display server does not tell a program where its windows
  // are (Wayland).
  virtual Result<std::optional<PhysicalPosition>> outer_position() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
};

}  // namespace sorvani::shell
