#pragma once
// What the program's own requests take over from the web view, so that a
// server sees them as the engine's: the user's languages, and the proxy the
// system names for an address.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace sorvani::shell::gtk {

// Gives the context the user's languages by name (see webkit_quirks.h, F).
void set_user_languages(WebKitWebContext* context);

// The Accept-Language the engine sends for those languages.
const std::string& user_accept_language();

// Asks the system's proxy resolver, GIO's default as the engine's network
// process uses it, which proxies serve `uri`. `done` gets them on the main
// thread, best first ("direct://" among them), or none when the resolver has
// no answer. Main thread.
void lookup_proxies(const std::string& uri, std::function<void(std::vector<std::string>)> done);

}  // namespace sorvani::shell::gtk
