#include "shell/gtk/ipc_scheme.h"

#include <libsoup/soup.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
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

// The engine slows down sharply with the size of one request's body (a 50 MB
// body takes about three times as long as eight bodies of an eighth), so the
// bridge sends a large byte array in parts, each a request of its own:
//   /begin/ID[?HEAD-AND-JSON]  the first part, with the head in the address
//                              when the call has one byte array
//   /more/ID                   any number of middle parts
//   /last/ID                   the last part, answered with the call's reply
// The parts of one call feed one framing, in order: the page sends a part
// only once the one before it has been answered, and between parts the
// framing waits in its web view's table of calls under way.
enum class Part { Whole, Begin, More, Last };

struct CallUnderWay;
using CallsUnderWay = std::map<std::string, std::unique_ptr<CallUnderWay>>;

struct PendingCall {
  SharedServices services;  // a call may still be read while the context closes
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  GObjectPtr<GInputStream> body;
  CallFraming framing;
  Part part = Part::Whole;
  std::string id;  // of a call in parts
};

// A call in parts between two of them. Dropped when its page sends nothing
// more for a while, so an abandoned call does not hold its bytes.
struct CallUnderWay {
  CallFraming framing;
  std::string origin;
  guint expiry = 0;

  CallUnderWay(CallFraming f, std::string o) : framing(std::move(f)), origin(std::move(o)) {}
  CallUnderWay(const CallUnderWay&) = delete;
  CallUnderWay& operator=(const CallUnderWay&) = delete;
  ~CallUnderWay() {
    if (expiry) g_source_remove(expiry);
  }
};

constexpr guint kPartWaitSeconds = 60;
// Calls in parts one web view may have under way at once.
constexpr std::size_t kCallsUnderWayMost = 4;
constexpr const char* kCallsUnderWayKey = "sorvani-calls-under-way";

// The web view's table, made on first use; it goes with the view.
CallsUnderWay* calls_under_way(WebKitWebView* view) {
  if (!view) return nullptr;
  auto* calls = static_cast<CallsUnderWay*>(g_object_get_data(G_OBJECT(view), kCallsUnderWayKey));
  if (!calls) {
    calls = new CallsUnderWay;
    g_object_set_data_full(G_OBJECT(view), kCallsUnderWayKey, calls,
                           [](gpointer data) { delete static_cast<CallsUnderWay*>(data); });
  }
  return calls;
}

struct Expiry {
  CallsUnderWay* calls;
  std::string id;
};

// Parks a call in parts until its next part comes.
void park(CallsUnderWay& calls, const std::string& id, std::unique_ptr<CallUnderWay> call) {
  auto* expiry = new Expiry{&calls, id};
  call->expiry = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kPartWaitSeconds,
      [](gpointer data) {
        auto* e = static_cast<Expiry*>(data);
        auto found = e->calls->find(e->id);
        if (found != e->calls->end()) {
          found->second->expiry = 0;  // this source ends by returning
          e->calls->erase(found);
        }
        return G_SOURCE_REMOVE;
      },
      expiry, [](gpointer data) { delete static_cast<Expiry*>(data); });
  calls[id] = std::move(call);
}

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

// A part other than the last has all come: its call waits for the next.
void part_read(std::unique_ptr<PendingCall> pending) {
  CallsUnderWay* calls = calls_under_way(webkit_uri_scheme_request_get_web_view(pending->request.get()));
  if (!calls) return refuse(*pending, "the call's page has gone");
  park(*calls, pending->id, std::make_unique<CallUnderWay>(std::move(pending->framing), pending->origin));
  finish(pending->request.get(), 202, pending->origin, "null");
}

void take_read(std::unique_ptr<PendingCall>& pending, GInputStream* source, GAsyncResult* result) {
  GError* raw = nullptr;
  const gssize read = g_input_stream_read_finish(source, result, &raw);
  if (read < 0) {
    GErrorPtr error(raw);
    return refuse(*pending, error ? error->message : "cannot read the call");
  }
  if (read == 0 && (pending->part == Part::Begin || pending->part == Part::More)) return part_read(std::move(pending));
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

// Which part of a call a request is, from its path; the ID of a call in parts.
std::optional<std::pair<Part, std::string>> part_of(const char* path) {
  const std::string_view p = path ? path : "";
  if (p == "/call") return std::pair{Part::Whole, std::string()};
  for (auto [prefix, part] : {std::pair{"/begin/", Part::Begin}, {"/more/", Part::More}, {"/last/", Part::Last}}) {
    if (!p.starts_with(prefix)) continue;
    const std::string_view id = p.substr(std::strlen(prefix));
    const bool well_formed = !id.empty() && id.size() <= 64 &&
                             id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                                 std::string_view::npos;
    if (!well_formed) return std::nullopt;
    return std::pair{part, std::string(id)};
  }
  return std::nullopt;
}

// The framing a request's bytes go on into: a new one, or that of its call in
// parts, taken out of the table while this part is read.
Result<CallFraming> framing_for(WebKitURISchemeRequest* request, Part part, const std::string& id,
                                const std::string& origin, std::optional<std::uint64_t> size) {
  if (part == Part::Whole) return CallFraming(size);
  CallsUnderWay* calls = calls_under_way(webkit_uri_scheme_request_get_web_view(request));
  if (!calls) return make_error("the call's page has gone");
  auto found = calls->find(id);
  if (part == Part::Begin) {
    if (found != calls->end()) return make_error("a call " + id + " is already under way");
    if (calls->size() >= kCallsUnderWayMost) return make_error("too many calls in parts under way");
    // The parts' sizes add up to the body's size, which is not known yet.
    return CallFraming();
  }
  if (found == calls->end()) return make_error("no call " + id + " is under way");
  if (found->second->origin != origin) return make_error("the call " + id + " was begun by another origin");
  CallFraming framing = std::move(found->second->framing);
  calls->erase(found);
  return framing;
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
  const auto part = part_of(webkit_uri_scheme_request_get_path(request));
  if (!part) {
    finish(request, 404, origin, json_string_literal("the bridge has no such address"));
    return;
  }
  auto in_address = framing_in_address(webkit_uri_scheme_request_get_uri(request));
  if (in_address && !in_address->empty() && part->first != Part::Whole && part->first != Part::Begin)
    in_address = make_error("only a call's first part carries its head in the address");
  if (!in_address) {
    finish(request, 400, origin, json_string_literal(in_address.error_message()));
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body && in_address->empty() && part->first != Part::Last) {
    finish(request, 400, origin, json_string_literal("empty bridge call"));
    return;
  }
  std::optional<std::uint64_t> size = declared_body_size(headers);
  if (size) *size += in_address->size();
  auto framing = framing_for(request, part->first, part->second, origin, size);
  if (!framing) {
    finish(request, 400, origin, json_string_literal(framing.error_message()));
    return;
  }
  auto pending = std::unique_ptr<PendingCall>(
      new PendingCall{services, borrow(request), origin, take(body), std::move(*framing), part->first, part->second});
  CallFraming::Step step = pending->framing.feed(*in_address);
  if (!body && step == CallFraming::Step::NeedMore) {
    if (part->first == Part::Begin) return part_read(std::move(pending));
    step = pending->framing.end();  // an empty byte array, or an empty last part
  }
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
