#include "shell/gtk/system_browser.h"

#include <gio/gio.h>

#include <cstdio>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/webkit_quirks.h"

namespace sorvani::shell::gtk {

Status open_in_system_browser(const std::string& uri) {
  // Scheme names are case-insensitive: HTTP://… is a web address too.
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  GCharPtr lower(scheme ? g_ascii_strdown(scheme.get(), -1) : nullptr);
  const std::string s = lower ? lower.get() : "";
  if (s != "http" && s != "https" && s != "mailto")
    return make_error("only http, https and mailto addresses open in the browser");
  GError* raw = nullptr;
  // Started with the environment this program was given, not the engine's.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), plain_launch_context().get(), &raw)) {
    GErrorPtr error(raw);
    std::string message = "cannot open " + uri + ": " + (error ? error->message : "unknown error");
    std::fprintf(stderr, "sorvani: %s\n", message.c_str());
    return make_error(std::move(message));
  }
  return ok_status();
}

}  // namespace sorvani::shell::gtk
