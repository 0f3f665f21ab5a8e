#include "shell/gtk/ipc_scheme.h"

#include <libsoup/soup.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/main_thread.h"
#include "util/json_text.h"

namespace sorvani::shell::gtk {
namespace {

// Answers one request. Main thread only.
void finish(WebKitURISchemeRequest* request, guint status, const std::string& origin, const std::string& body,
            const char* content_type = "application/json") {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Body layout: the command name (URI-encoded), "\n", the attachment lengths
// separated by ",", "\n", the argument object as JSON, then the attachments.
bool parse_call(GBytes* body, CommandCall& call, std::string& problem) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  std::string_view text(data ? data : "", size);
  const auto first = text.find('\n');
  const auto second = first == std::string_view::npos ? first : text.find('\n', first + 1);
  if (second == std::string_view::npos) {
    problem = "malformed bridge call";
    return false;
  }
  const std::string encoded(text.substr(0, first));
  GCharPtr name(g_uri_unescape_string(encoded.c_str(), nullptr));
  if (!name) {
    problem = "malformed command name";
    return false;
  }
  call.name = name.get();

  std::vector<std::size_t> lengths;
  std::string_view list = text.substr(first + 1, second - first - 1);
  std::size_t total = 0;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto item = list.substr(0, comma);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (ec != std::errc() || end != item.data() + item.size() || n > size) {
      problem = "malformed attachment list";
      return false;
    }
    lengths.push_back(n);
    total += n;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  const std::size_t rest = size - second - 1;
  if (total > rest) {
    problem = "attachments longer than the call";
    return false;
  }
  call.args_json.assign(text.substr(second + 1, rest - total));
  std::size_t offset = second + 1 + (rest - total);
  for (std::size_t n : lengths) {
    call.attachments.emplace_back(reinterpret_cast<const std::uint8_t*>(data) + offset,
                                  reinterpret_cast<const std::uint8_t*>(data) + offset + n);
    offset += n;
  }
  return true;
}

struct PendingCall {
  GtkApp* app;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  GObjectPtr<GOutputStream> sink;
};

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* raw = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw);
  if (raw) {
    GErrorPtr error(raw);
    finish(pending->request.get(), 400, pending->origin, json_string_literal(error->message));
    return;
  }
  GBytes* body = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(pending->sink.get()));
  CommandCall call;
  std::string problem;
  const bool parsed = parse_call(body, call, problem);
  g_bytes_unref(body);
  if (!parsed) {
    finish(pending->request.get(), 400, pending->origin, json_string_literal(problem));
    return;
  }
  call.window = pending->app->window_for_view(webkit_uri_scheme_request_get_web_view(pending->request.get()));
  auto request = std::shared_ptr<WebKitURISchemeRequest>(
      static_cast<WebKitURISchemeRequest*>(g_object_ref(pending->request.get())), [](WebKitURISchemeRequest* r) {
        // Released on the main thread, where WebKit objects live.
        if (on_main_thread() || !post_to_main([r] { g_object_unref(r); })) g_object_unref(r);
      });
  call.reply = Reply([request, origin = pending->origin](bool ok, std::string json) {
    auto answer = [request, origin, ok, json = std::move(json)] {
      finish(request.get(), ok ? 200 : 500, origin, json);
    };
    if (on_main_thread())
      answer();
    else
      post_to_main(std::move(answer));
  });
  pending->app->dispatch(std::move(call));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto window = app->window_for_view(webkit_uri_scheme_request_get_web_view(request));

  if (!method || std::strcmp(method, "POST") != 0) {
    finish(request, 405, origin, json_string_literal("the bridge takes POST requests only"));
    return;
  }
  if (!window || !app->origin_may_call(origin)) {
    finish(request, 403, origin,
           json_string_literal("pages of " + (origin.empty() ? std::string("this origin") : origin) +
                               " may not call the host"));
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    finish(request, 400, origin, json_string_literal("empty bridge call"));
    return;
  }
  // Read without blocking the main thread; large byte arrays come this way.
  auto* pending = new PendingCall{app, borrow(request), origin, take(g_memory_output_stream_new_resizable())};
  g_output_stream_splice_async(pending->sink.get(), body,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, on_body_read, pending);
  g_object_unref(body);
}

void on_bundle_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  for (const auto& asset : app->context().assets) {
    if (path && asset.path == path) {
      finish(request, 200, "", std::string(asset.content), asset.mime_type.c_str());
      return;
    }
  }
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not in the bundle", path ? path : "");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void register_schemes(WebKitWebContext* context, GtkApp& app) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &app, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  webkit_web_context_register_uri_scheme(context, kBundleScheme, on_bundle_request, &app, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBundleScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBundleScheme);
}

}  // namespace sorvani::shell::gtk
