#include "shell/gtk/ipc_scheme.h"

#include <libsoup/soup.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/call_framing.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "util/json_text.h"
#include "util/result.h"

namespace sorvani::shell::gtk {
namespace {

// Answers one request. Main thread only.
void finish(WebKitURISchemeRequest* request, guint status, const std::string& origin, const std::string& body,
            const char* content_type = "application/json") {
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  auto stream = take(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = take(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  // The response takes over the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A call's body is read as it comes, into the buffers its parts end up in;
// see shell/call_framing.h for the layout and the limits.
using SharedServices = std::shared_ptr<const SchemeServices>;

struct PendingCall {
  SharedServices services;  // a call may still be read while the context closes
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  GObjectPtr<GInputStream> body;
  CallFraming framing;
};

// At most this much is asked of the stream at once.
constexpr std::size_t kReadMost = 64 * 1024 * 1024;

void refuse(const PendingCall& pending, const std::string& problem) {
  finish(pending.request.get(), 400, pending.origin, json_string_literal(problem));
}

void deliver(std::unique_ptr<PendingCall> pending) {
  FramedCall framed = pending->framing.take();
  CommandCall call;
  call.name = std::move(framed.name);
  call.args_json = std::move(framed.args_json);
  call.attachments = std::move(framed.attachments);
  call.window = pending->services->window_for_view(webkit_uri_scheme_request_get_web_view(pending->request.get()));
  auto request = std::shared_ptr<WebKitURISchemeRequest>(
      static_cast<WebKitURISchemeRequest*>(g_object_ref(pending->request.get())), [](WebKitURISchemeRequest* r) {
        // Released on the main thread, where WebKit objects live.
        if (!run_on_main([r] { g_object_unref(r); })) g_object_unref(r);
      });
  call.reply = Reply([request, origin = pending->origin](bool ok, std::string json) {
    run_on_main([request, origin, ok, json = std::move(json)] { finish(request.get(), ok ? 200 : 500, origin, json); });
  });
  guarded("a page's call", [&] { pending->services->router->route(std::move(call)); });
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data);

void read_more(std::unique_ptr<PendingCall>& pending) {
  auto room = pending->framing.space(kReadMost);
  GInputStream* body = pending->body.get();
  g_input_stream_read_async(body, room.data(), room.size(), G_PRIORITY_DEFAULT, nullptr, on_body_read,
                            pending.release());
}

void take_read(std::unique_ptr<PendingCall>& pending, GInputStream* source, GAsyncResult* result) {
  GError* raw = nullptr;
  const gssize read = g_input_stream_read_finish(source, result, &raw);
  if (read < 0) {
    GErrorPtr error(raw);
    return refuse(*pending, error ? error->message : "cannot read the call");
  }
  switch (pending->framing.received(static_cast<std::size_t>(read))) {
    case CallFraming::Step::NeedMore: return read_more(pending);
    case CallFraming::Step::Refused: return refuse(*pending, pending->framing.problem());
    case CallFraming::Step::Complete: return deliver(std::move(pending));
  }
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  guarded("reading a page's call", [&] {
    try {
      take_read(pending, G_INPUT_STREAM(source), result);
    } catch (...) {
      // Still held when the step failed: the page gets an answer.
      if (pending) refuse(*pending, "the host could not take the call");
      throw;
    }
  });
}

// The body's size, when the request says it; often it does not (see
// webkit_quirks.h), and then the buffers grow as the bytes come.
std::optional<std::uint64_t> declared_body_size(SoupMessageHeaders* headers) {
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Length") : nullptr;
  if (!value) return std::nullopt;
  const std::string_view text(value);
  std::uint64_t size = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

// Longest address a call may come in; the page sends far shorter ones.
constexpr std::size_t kAddressMost = 1024 * 1024;

// The start of the call's framing that came in the address's query (a call
// with one byte array sends the array alone as its body), empty when none did.
Result<std::string> framing_in_address(const char* uri) {
  const char* query = uri ? std::strchr(uri, '?') : nullptr;
  if (!query) return std::string();
  if (std::strlen(query + 1) > kAddressMost) return make_error("the call's address is too long");
  GError* raw = nullptr;
  GBytesPtr bytes(g_uri_unescape_bytes(query + 1, -1, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bytes) return make_error("the call's address is not well formed");
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

void take_request(WebKitURISchemeRequest* request, const SharedServices& services) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto window = services->window_for_view(webkit_uri_scheme_request_get_web_view(request));

  if (!method || std::strcmp(method, "POST") != 0) {
    finish(request, 405, origin, json_string_literal("the bridge takes POST requests only"));
    return;
  }
  if (!window || !services->router->origin_may_call(origin)) {
    finish(request, 403, origin,
           json_string_literal("pages of " + (origin.empty() ? std::string("this origin") : origin) +
                               " may not call the host"));
    return;
  }
  auto in_address = framing_in_address(webkit_uri_scheme_request_get_uri(request));
  if (!in_address) {
    finish(request, 400, origin, json_string_literal(in_address.error_message()));
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body && in_address->empty()) {
    finish(request, 400, origin, json_string_literal("empty bridge call"));
    return;
  }
  std::optional<std::uint64_t> size = declared_body_size(headers);
  if (size) *size += in_address->size();
  auto pending =
      std::unique_ptr<PendingCall>(new PendingCall{services, borrow(request), origin, take(body), CallFraming(size)});
  CallFraming::Step step = pending->framing.feed(*in_address);
  if (!body && step == CallFraming::Step::NeedMore) step = pending->framing.end();  // an empty byte array
  switch (step) {
    // Read without blocking the main thread; large byte arrays come this way.
    case CallFraming::Step::NeedMore: return read_more(pending);
    case CallFraming::Step::Refused: return refuse(*pending, pending->framing.problem());
    case CallFraming::Step::Complete: return deliver(std::move(pending));
  }
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded("a page's call", [&] { take_request(request, *static_cast<const SharedServices*>(data)); });
}

void on_bundle_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded("a bundled file", [&] {
    const auto& services = *static_cast<const SharedServices*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    for (const auto& asset : *services->assets) {
      if (path && asset.path == path) {
        finish(request, 200, "", std::string(asset.content), asset.mime_type.c_str());
        return;
      }
    }
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not in the bundle", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, SchemeServices services) {
  // Held by the context, and by each call still being read.
  auto* owned = new SharedServices(std::make_shared<const SchemeServices>(std::move(services)));
  g_object_set_data_full(G_OBJECT(context), "sorvani-scheme-services", owned,
                         [](gpointer data) { delete static_cast<SharedServices*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, owned, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  webkit_web_context_register_uri_scheme(context, kBundleScheme, on_bundle_request, owned, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBundleScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBundleScheme);
}

}  // namespace sorvani::shell::gtk
