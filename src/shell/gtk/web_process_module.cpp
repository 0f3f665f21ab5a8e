// The program's module inside the engine's web process. The engine loads it
// into every web process it starts for the program; it answers the windows'
// requests to give memory back (see idle_memory_release.h).

#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/web_process_messages.h"

namespace {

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
  namespace messages = sorvani::shell::gtk::web_process_messages;
  if (g_strcmp0(webkit_user_message_get_name(message), messages::kReleaseMemory) != 0) return FALSE;
  const char* answer = release_as_under_pressure() ? messages::kReleased : messages::kUnsupported;
  webkit_user_message_send_reply(message, webkit_user_message_new(answer, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
