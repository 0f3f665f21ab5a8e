/*
 * Receives the calls that pages send as WebKit user messages and passes them to the router.
 * on_user_message() runs on the main thread, checks the message, the origin and the window, and
 * gives the call's file to a GTask whose worker thread copies it in. When the copy ends, deliver()
 * runs on the main thread, turns the bytes into a CommandCall and routes it. One IncomingCall,
 * owned by the task, carries all state between these steps, so the worker and the main thread
 * never use it at the same time. A call that is turned away gets a failed reply saying why.
 */
#include "shell/gtk/page_calls.h"

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shell/call_framing.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/web_process_messages.h"
#include "util/json_text.h"

namespace sorvani::shell::gtk {
namespace {

namespace messages = web_process_messages;

// Answers a page's call. Main thread only.
void answer(WebKitUserMessage* message, bool ok, const std::string& json) {
  // The bytes are copied into the variant, so the text may be freed once this returns. The "@ay"
  // below takes over the variant's floating reference, so there is nothing to release here.
  GVariant* text = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, json.data(), json.size(), 1);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(messages::kPageCallReply, g_variant_new("(b@ay)", ok ? TRUE : FALSE, text)));
}

// The problem is quoted as a JSON string, so the page can parse a failure the same way as a
// result.
void refuse(WebKitUserMessage* message, const std::string& problem) {
  answer(message, false, json_string_literal(problem));
}

// One call on its way from the memory file to its handler.
struct IncomingCall {
  const CallRouter* router;
  std::weak_ptr<Window> window;
  GObjectPtr<WebKitUserMessage> message;
  // Owned by this object and closed in its destructor.
  int fd = -1;
  CallFraming framing;
  // Set when reading failed; the framing is then still waiting for bytes, so this must be looked
  // at before its step.
  std::string read_error;

  IncomingCall(const CallRouter* r, std::weak_ptr<Window> w, WebKitUserMessage* m, int f, std::uint64_t size)
      : router(r), window(std::move(w)), message(borrow(m)), fd(f), framing(size) {}
  // A copy would close the same descriptor a second time.
  IncomingCall(const IncomingCall&) = delete;
  IncomingCall& operator=(const IncomingCall&) = delete;
  ~IncomingCall() {
    if (fd >= 0) close(fd);
  }
};

// At most this much is read at once.
constexpr std::size_t kReadMost = 64 * 1024 * 1024;

// Off the main thread: a large call takes a while to copy in.
void read_call(IncomingCall& call) {
  std::uint64_t offset = 0;
  while (call.framing.step() == CallFraming::Step::NeedMore) {
    auto room = call.framing.space(kReadMost);
    // pread takes its own offset: the descriptor shares its file position with the process that
    // wrote the file, and that position may stand anywhere.
    const ssize_t got = pread(call.fd, room.data(), room.size(), static_cast<off_t>(offset));
    if (got < 0) {
      // Interrupted before anything was read: the same offset is tried again.
      if (errno == EINTR) continue;
      call.read_error = std::string("cannot read the call: ") + std::strerror(errno);
      return;
    }
    offset += static_cast<std::uint64_t>(got);
    call.framing.received(static_cast<std::size_t>(got));
  }
}

// Runs once the worker is done. Each early return has already sent the page its refusal.
void deliver(IncomingCall& incoming) {
  WebKitUserMessage* message = incoming.message.get();
  if (!incoming.read_error.empty()) return refuse(message, incoming.read_error);
  if (incoming.framing.step() == CallFraming::Step::Refused) return refuse(message, incoming.framing.problem());
  FramedCall framed = incoming.framing.take();
  CommandCall call;
  call.name = std::move(framed.name);
  call.args_json = std::move(framed.args_json);
  call.attachments = std::move(framed.attachments);
  // Locked only now, as the window may have closed during the read; from here the call itself
  // keeps it alive.
  call.window = incoming.window.lock();
  if (!call.window) return refuse(message, "the call's page has gone");
  auto held = std::shared_ptr<WebKitUserMessage>(static_cast<WebKitUserMessage*>(g_object_ref(message)),
                                                 [](WebKitUserMessage* m) {
                                                   // Released on the main thread, where WebKit objects live.
                                                   if (!run_on_main([m] { g_object_unref(m); })) g_object_unref(m);
                                                 });
  // The reply may come from another thread and after the task is gone. It therefore shares its own
  // reference to the message, and the closure posted to the main thread holds that reference until
  // the answer is sent.
  call.reply = Reply([held](bool ok, std::string json) {
    run_on_main([held, ok, json = std::move(json)] { answer(held.get(), ok, json); });
  });
  guarded("a page's call", [&] { incoming.router->route(std::move(call)); });
}

// GTask calls this in the main context the task was created in. The task's data goes with the
// task, so deliver() moves out what the handler needs later.
void on_call_read(GObject*, GAsyncResult* result, gpointer) {
  auto* incoming = static_cast<IncomingCall*>(g_task_get_task_data(G_TASK(result)));
  guarded("a page's call", [&] { deliver(*incoming); });
}

// The memory file the call came in, or why there is none.
Result<std::pair<int, std::uint64_t>> call_file(WebKitUserMessage* message, gint32 handle) {
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  // The handle is an index into the message's list of files: with one file attached, only 0
  // passes.
  if (!files || handle < 0 || handle >= g_unix_fd_list_get_length(files)) return make_error("malformed bridge call");
  GError* raw = nullptr;
  const int fd = g_unix_fd_list_get(files, handle, &raw);  // a duplicate of our own
  GErrorPtr error(raw);
  if (fd < 0) return make_error(std::string("cannot read the call: ") + (error ? error->message : "no file"));
  struct stat status {};
  // Only a regular file, as a memory file is, has a size to frame by and can be read at an offset.
  // Up to the successful return the descriptor is ours to close; after it, the caller's.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    close(fd);
    return make_error("malformed bridge call");
  }
  return std::pair{fd, static_cast<std::uint64_t>(status.st_size)};
}

// FALSE leaves a message of another name to other handlers. TRUE is returned for refused calls
// too, since their reply has been sent.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::kPageCall) != 0) return FALSE;
  const auto& [router, window] = *static_cast<std::pair<const CallRouter*, std::weak_ptr<Window>>*>(data);
  guarded("a page's call", [&] {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // Checked before unpacking, because g_variant_get() requires the format to match the value's
    // type.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kPageCallFormat)))
      return refuse(message, "malformed bridge call");
    gchar* raw_origin = nullptr;
    gint32 handle = -1;
    g_variant_get(parameters, messages::kPageCallFormat, &raw_origin, &handle);
    GCharPtr origin(raw_origin);
    const std::string caller = origin ? origin.get() : "";
    // An expired window is turned away here to spare the read; deliver() checks again after it.
    if (window.expired() || !router->origin_may_call(caller))
      return refuse(message,
                    "pages of " + (caller.empty() ? std::string("this origin") : caller) + " may not call the host");
    auto file = call_file(message, handle);
    if (!file) return refuse(message, file.error_message());
    auto* incoming = new IncomingCall(router, window, message, file->first, file->second);
    auto task = take(g_task_new(nullptr, nullptr, on_call_read, nullptr));
    // From here the task owns the call and deletes it, which also closes the file.
    g_task_set_task_data(task.get(), incoming, [](gpointer d) { delete static_cast<IncomingCall*>(d); });
    g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer d, GCancellable*) {
      read_call(*static_cast<IncomingCall*>(d));
      // The result carries no meaning: a failed read is found in read_error or in the framing, and
      // returning only brings the task back to the main thread.
      g_task_return_boolean(running, TRUE);
    });
  });
  return TRUE;
}

}  // namespace

void start_web_process_module(WebKitWebContext* context, std::vector<std::string> bridge_origins, bool test_hooks) {
  struct Start {
    std::vector<std::string> origins;
    bool test_hooks;
  };
  // The engine emits this signal each time it is about to start a web process, so the origins must
  // stay available. The closure owns them and deletes them when the handler is disconnected or the
  // context goes.
  g_signal_connect_data(
      context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* ctx, gpointer data) {
        const auto& start = *static_cast<Start*>(data);
        GVariantBuilder origins;
        g_variant_builder_init(&origins, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& origin : start.origins) g_variant_builder_add(&origins, "s", origin.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            ctx, g_variant_new(messages::kStartFormat, &origins, start.test_hooks ? TRUE : FALSE));
      }),
      new Start{std::move(bridge_origins), test_hooks},
      [](gpointer data, GClosure*) { delete static_cast<Start*>(data); }, GConnectFlags(0));
}

void take_page_calls(WebKitWebView* view, const CallRouter& router, std::weak_ptr<Window> window) {
  using Services = std::pair<const CallRouter*, std::weak_ptr<Window>>;
  // The handler keeps only a weak reference to the window, so a view does not keep its window
  // alive.
  g_signal_connect_data(
      view, "user-message-received", G_CALLBACK(on_user_message), new Services(&router, std::move(window)),
      [](gpointer data, GClosure*) { delete static_cast<Services*>(data); }, GConnectFlags(0));
}

}  // namespace sorvani::shell::gtk
