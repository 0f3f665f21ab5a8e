/*
 * Gives the web context the user's languages, builds the matching Accept-Language header from the
 * same list, and asks GIO for the proxies of an address, handing them to a callback.
 */
#include "shell/gtk/request_context.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/user_languages.h"

namespace sorvani::shell::gtk {
namespace {

const std::vector<std::string>& user_languages() {
  // Read once and kept for the life of the process, so the header and the context agree even if
  // the environment changes later.
  static const std::vector<std::string> tags = [] {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    return user_language_tags(names);
  }();
  return tags;
}

struct ProxyLookup {
  std::string uri;
  std::function<void(std::vector<std::string>)> done;
};

void on_proxies(GObject* resolver, GAsyncResult* result, gpointer data) {
  // Takes back the lookup made in lookup_proxies(), so it is freed however this ends.
  std::unique_ptr<ProxyLookup> lookup(static_cast<ProxyLookup*>(data));
  GError* raw = nullptr;
  Handle<gchar*, g_strfreev> found(g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &raw));
  GErrorPtr error(raw);
  std::vector<std::string> proxies;
  // A failed lookup gives a null list: the loop does not run, and the callback still gets its one
  // call, with no proxies.
  for (gchar** proxy = found.get(); proxy && *proxy; ++proxy) proxies.emplace_back(*proxy);
  if (error) std::fprintf(stderr, "sorvani: no proxy answer for %s: %s\n", lookup->uri.c_str(), error->message);
  guarded("the system's proxies", [&] { lookup->done(std::move(proxies)); });
}

}  // namespace

void set_user_languages(WebKitWebContext* context) {
  std::vector<const gchar*> names;
  for (const auto& tag : user_languages()) names.push_back(tag.c_str());
  // The engine reads the names up to a null pointer.
  names.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, names.data());
}

const std::string& user_accept_language() {
  static const std::string header = accept_language(user_languages());
  return header;
}

void lookup_proxies(const std::string& uri, std::function<void(std::vector<std::string>)> done) {
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), uri.c_str(), nullptr, on_proxies,
                                new ProxyLookup{uri, std::move(done)});
}

}  // namespace sorvani::shell::gtk
