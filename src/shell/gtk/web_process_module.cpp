// The program's module inside the engine's web process. The engine loads it
// into every web process it starts for the program. It gives the documents of
// the origins that may call the host their page bridge (bridge.js), carries
// their calls to the window as the engine's user messages, and answers the
// windows' requests to give memory back (see idle_memory_release.h).

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_framing.h"
#include "shell/gtk/web_process_messages.h"

namespace sorvani::shell {
extern const std::string_view bridge_js;
extern const std::string_view main_window_only_js;
}  // namespace sorvani::shell

namespace {

namespace messages = sorvani::shell::gtk::web_process_messages;

struct ModuleState {
  std::vector<std::string> bridge_origins;
  bool test_hooks = false;
  // A world of the module's own, where the page's scripts cannot change what
  // a document's origin reads as.
  WebKitScriptWorld* own_world = nullptr;
};

ModuleState& state() {
  static ModuleState module;
  return module;
}

// The engine frees what a long session grew (caches, compiled code, allocator
// pages) when the system runs low on memory, and only then: on Linux it has no
// public call for it. Its handler for the system's low-memory event is found
// by name; a build of the engine without it gets the answer "unsupported", and
// nothing else changes.
bool release_as_under_pressure() {
  using Singleton = void* (*)();
  using Trigger = void (*)(void* handler, bool critical);
  static const auto singleton =
      reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static const auto trigger =
      reinterpret_cast<Trigger>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler26triggerMemoryPressureEventEb"));
  if (!singleton || !trigger) return false;
  trigger(singleton(), true);
  return true;
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::kReleaseMemory) != 0) return FALSE;
  const char* answer = release_as_under_pressure() ? messages::kReleased : messages::kUnsupported;
  webkit_user_message_send_reply(message, webkit_user_message_new(answer, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

// ---- The page bridge ----

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Calls `done(ok, text)` in the page, once.
void answer(JSCValue* done, bool ok, const std::string& text) {
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  JSCValue* result =
      jsc_value_function_call(done, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING, valid, G_TYPE_NONE);
  g_free(valid);
  if (result) g_object_unref(result);
}

// One bridge per document: the page it belongs to and the origin it was made for.
struct Sender {
  GWeakRef page;
  std::string origin;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  JSCValue* done = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kPageCallReplyFormat))) {
    gboolean ok = FALSE;
    GVariant* text = nullptr;
    g_variant_get(parameters, "(b@ay)", &ok, &text);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(text, &size, 1));
    answer(done, ok, std::string(bytes ? bytes : "", size));
    g_variant_unref(text);
  } else {
    answer(done, false, json_string("the host did not answer the call"));
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  g_object_unref(done);
}

// The call's parts, written one after the other into a sealed memory file,
// straight from the page's own arrays.
int call_file(const std::vector<std::pair<const std::uint8_t*, std::size_t>>& parts) {
  const int fd = memfd_create("sorvani-call", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  for (auto [data, size] : parts) {
    while (size > 0) {
      const ssize_t written = write(fd, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        const int why = written < 0 ? errno : ENOSPC;
        close(fd);
        errno = why;
        return -1;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

// send(parts, done): `parts` an array of Uint8Array, `done(ok, text)` called
// with the host's answer.
void on_send(JSCValue* parts, JSCValue* done, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  if (!jsc_value_is_function(done)) return;
  if (!jsc_value_is_array(parts)) return answer(done, false, json_string("malformed bridge call"));

  JSCValue* length_value = jsc_value_object_get_property(parts, "length");
  const std::int32_t count = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  std::vector<JSCValue*> held;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> spans;
  std::uint64_t total = 0;
  bool typed = true;
  for (std::int32_t i = 0; i < count && typed; ++i) {
    JSCValue* part = jsc_value_object_get_property_at_index(parts, static_cast<guint>(i));
    held.push_back(part);
    typed = jsc_value_is_typed_array(part) && jsc_value_typed_array_get_type(part) == JSC_TYPED_ARRAY_UINT8;
    if (!typed) break;
    const gsize size = jsc_value_typed_array_get_size(part);
    spans.emplace_back(static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(part, nullptr)), size);
    total += size;
  }
  const sorvani::shell::FramingLimits limits;
  int fd = -1;
  std::string problem;
  if (!typed)
    problem = "malformed bridge call";
  else if (total > limits.body + limits.head)
    problem = "the call is too large: a call carries at most " + std::to_string(limits.body) + " bytes";
  else if ((fd = call_file(spans)) < 0)
    problem = std::string("the call could not be handed over: ") + g_strerror(errno);
  for (JSCValue* part : held) g_object_unref(part);
  if (!problem.empty()) return answer(done, false, json_string(problem));

  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page));
  if (!page) {
    close(fd);
    return answer(done, false, json_string("the call's page has gone"));
  }
  GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);  // takes the file
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      messages::kPageCall, g_variant_new(messages::kPageCallFormat, sender->origin.c_str(), 0), files);
  g_object_unref(files);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
  g_object_unref(page);
}

// Evaluates `expression` for the frame's document in the module's own world,
// where the page's scripts cannot change what it reads.
JSCValue* evaluate_unseen(WebKitFrame* frame, std::string_view expression) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, state().own_world);
  JSCValue* value = jsc_context_evaluate(context, expression.data(), static_cast<gssize>(expression.size()));
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return value;
}

// The origin of the frame's document as its own scripts see it (a sandboxed
// document's is "null").
std::string document_origin(WebKitFrame* frame) {
  JSCValue* value = evaluate_unseen(frame, "self.origin");
  std::string origin;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    origin = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return origin;
}

// Whether the document is in the main window, not in a window a page opened
// (webkit_quirks.h, I): the same test as the page scripts'.
bool in_main_window(WebKitFrame* frame) {
  JSCValue* value = evaluate_unseen(frame, "Boolean(" + std::string(sorvani::shell::main_window_only_js) + "\n)");
  const bool main = value && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  return main;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const auto& origins = state().bridge_origins;
  const std::string origin = document_origin(frame);
  if (std::find(origins.begin(), origins.end(), origin) == origins.end() || !in_main_window(frame)) return;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  const std::string_view source = sorvani::shell::bridge_js;
  JSCValue* install = jsc_context_evaluate_with_source_uri(context, source.data(), static_cast<gssize>(source.size()),
                                                           "sorvani-bridge.js", 1);
  auto* sender = new Sender{{}, origin};
  g_weak_ref_init(&sender->page, page);
  JSCValue* send = jsc_value_new_function(
      context, "send", G_CALLBACK(on_send), sender,
      [](gpointer data) {
        auto* s = static_cast<Sender*>(data);
        g_weak_ref_clear(&s->page);
        delete s;
      },
      G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  if (install && jsc_value_is_function(install)) {
    JSCValue* installed =
        jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_BOOLEAN, state().test_hooks, G_TYPE_NONE);
    if (installed) g_object_unref(installed);
  }
  if (JSCException* exception = jsc_context_get_exception(context)) {
    char* report = jsc_exception_report(exception);
    g_printerr("sorvani: the page bridge did not install: %s\n", report);
    g_free(report);
    jsc_context_clear_exception(context);
  }
  g_object_unref(send);
  if (install) g_object_unref(install);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* start) {
  ModuleState& module = state();
  if (start && g_variant_is_of_type(start, G_VARIANT_TYPE(messages::kStartFormat))) {
    GVariantIter* origins = nullptr;
    gboolean test_hooks = FALSE;
    g_variant_get(start, messages::kStartFormat, &origins, &test_hooks);
    const char* origin = nullptr;
    while (g_variant_iter_loop(origins, "&s", &origin)) module.bridge_origins.emplace_back(origin);
    g_variant_iter_free(origins);
    module.test_hooks = test_hooks;
  }
  module.own_world = webkit_script_world_new_with_name("sorvani-module");
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
