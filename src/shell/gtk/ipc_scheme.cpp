#include "shell/gtk/ipc_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>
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

// Body layout: the command name (URI-encoded), "\n", the byte lengths of the
// argument JSON and of each attachment separated by ",", "\n", then the JSON
// text and the attachments. Knowing the lengths up front lets every byte be
// read straight into the buffer it ends up in.
constexpr std::size_t kHeadChunk = 64 * 1024;

struct PendingCall {
  GtkApp* app;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  GObjectPtr<GInputStream> body;
  std::string head;
  CommandCall call;
  // Where the bytes after the head go, in order, and how far each is filled.
  std::vector<std::pair<std::uint8_t*, std::size_t>> targets;
  std::size_t target = 0;
  std::size_t filled = 0;
};

void read_head(std::unique_ptr<PendingCall> pending);
void read_targets(std::unique_ptr<PendingCall> pending);

void refuse(const PendingCall& pending, const std::string& problem) {
  finish(pending.request.get(), 400, pending.origin, json_string_literal(problem));
}

// Parses the two head lines once both are in; false when more must be read.
bool parse_head(PendingCall& p, std::string& problem) {
  const auto first = p.head.find('\n');
  const auto second = first == std::string::npos ? first : p.head.find('\n', first + 1);
  if (second == std::string::npos) {
    if (p.head.size() > kHeadChunk) problem = "malformed bridge call";
    return false;
  }
  GCharPtr name(g_uri_unescape_string(p.head.substr(0, first).c_str(), nullptr));
  if (!name) {
    problem = "malformed command name";
    return false;
  }
  p.call.name = name.get();

  std::vector<std::size_t> lengths;
  std::string_view list = std::string_view(p.head).substr(first + 1, second - first - 1);
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto item = list.substr(0, comma);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (ec != std::errc() || end != item.data() + item.size()) {
      problem = "malformed length list";
      return false;
    }
    lengths.push_back(n);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  if (lengths.empty()) {
    problem = "malformed length list";
    return false;
  }
  p.call.args_json.resize(lengths[0]);
  p.targets.emplace_back(reinterpret_cast<std::uint8_t*>(p.call.args_json.data()), lengths[0]);
  p.call.attachments.resize(lengths.size() - 1);
  for (std::size_t i = 1; i < lengths.size(); ++i) {
    p.call.attachments[i - 1].resize(lengths[i]);
    p.targets.emplace_back(p.call.attachments[i - 1].data(), lengths[i]);
  }

  // What came with the head belongs to the first targets.
  std::string_view rest = std::string_view(p.head).substr(second + 1);
  while (!rest.empty() && p.target < p.targets.size()) {
    auto& [data, size] = p.targets[p.target];
    const std::size_t n = std::min(rest.size(), size - p.filled);
    std::memcpy(data + p.filled, rest.data(), n);
    rest.remove_prefix(n);
    p.filled += n;
    if (p.filled == size) ++p.target, p.filled = 0;
  }
  if (!rest.empty()) {
    problem = "the call is longer than it says";
    return false;
  }
  std::string().swap(p.head);
  return true;
}

void deliver(std::unique_ptr<PendingCall> pending) {
  CommandCall call = std::move(pending->call);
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
  guarded("a page's call", [&] { pending->app->dispatch(std::move(call)); });
}

void on_head_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* raw = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
  if (!chunk) {
    GErrorPtr error(raw);
    return refuse(*pending, error ? error->message : "cannot read the call");
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  pending->head.append(bytes ? bytes : "", size);
  g_bytes_unref(chunk);

  std::string problem;
  if (parse_head(*pending, problem)) return read_targets(std::move(pending));
  if (!problem.empty()) return refuse(*pending, problem);
  if (size == 0) return refuse(*pending, "malformed bridge call");
  read_head(std::move(pending));
}

void read_head(std::unique_ptr<PendingCall> pending) {
  GInputStream* body = pending->body.get();
  g_input_stream_read_bytes_async(body, kHeadChunk, G_PRIORITY_DEFAULT, nullptr, on_head_read, pending.release());
}

void on_target_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  gsize read = 0;
  GError* raw = nullptr;
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &raw)) {
    GErrorPtr error(raw);
    return refuse(*pending, error ? error->message : "cannot read the call");
  }
  if (read < pending->targets[pending->target].second - pending->filled)
    return refuse(*pending, "the call is shorter than it says");
  ++pending->target;
  pending->filled = 0;
  read_targets(std::move(pending));
}

// Reads the rest of each target in one asynchronous read, without copies.
void read_targets(std::unique_ptr<PendingCall> pending) {
  while (pending->target < pending->targets.size() &&
         pending->targets[pending->target].second == pending->filled) {
    ++pending->target;
    pending->filled = 0;
  }
  if (pending->target == pending->targets.size()) return deliver(std::move(pending));
  auto [data, size] = pending->targets[pending->target];
  GInputStream* body = pending->body.get();
  const std::size_t offset = pending->filled;
  g_input_stream_read_all_async(body, data + offset, size - offset, G_PRIORITY_DEFAULT, nullptr, on_target_read,
                                pending.release());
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
  auto pending = std::unique_ptr<PendingCall>(new PendingCall{app, borrow(request), origin, take(body), {}, {}, {}, 0, 0});
  read_head(std::move(pending));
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
