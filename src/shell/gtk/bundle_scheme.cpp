/*
 * Serves the program's embedded files to the web view under its own URI scheme. Registration hands
 * WebKit a pointer to the asset list, and each request searches that list by path and is finished
 * with either a response or an error.
 */
#include "shell/gtk/bundle_scheme.h"

#include <libsoup/soup.h>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"

namespace sorvani::shell::gtk {
namespace {

void on_bundle_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded("a bundled file", [&] {
    const auto& assets = *static_cast<const std::vector<Asset>*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    for (const auto& asset : assets) {
      // The match is exact, with no index page or other fallback; a null path matches nothing and
      // ends in the error below.
      if (!path || asset.path != path) continue;
      // Wraps the asset's memory without copying it, so the content must stay unchanged and alive
      // while WebKit reads the stream.
      GBytesPtr bytes(g_bytes_new_static(asset.content.data(), asset.content.size()));
      auto stream = take(g_memory_input_stream_new_from_bytes(bytes.get()));
      auto response = take(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset.content.size())));
      webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
      // The response takes over the headers.
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Cache-Control", "no-store");
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);
      webkit_uri_scheme_request_finish_with_response(request, response.get());
      return;
    }
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not in the bundle", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
  });
}

}  // namespace

void register_bundle_scheme(WebKitWebContext* context, const std::vector<Asset>& assets) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The list is passed by address with no destroy callback, so it must outlive its use by the
  // context. The const_cast merely fits the gpointer parameter; the handler reads it as const.
  webkit_web_context_register_uri_scheme(context, kBundleScheme, on_bundle_request,
                                         const_cast<std::vector<Asset>*>(&assets), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBundleScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBundleScheme);
}

}  // namespace sorvani::shell::gtk
