#include "shell/gtk/engine_libraries.h"

#include <dlfcn.h>

#include <optional>
#include <sstream>
#include <string>

namespace sorvani::shell::gtk {

namespace {

// LD_PRELOAD as this program was given it (none: unset), once it has been
// changed for the engine. Written before any other thread starts.
bool preload_changed = false;
std::optional<std::string> given_preload;

}  // namespace

void load_engine_libraries_first() {
  std::string ours;
  std::istringstream names(SORVANI_ENGINE_FIRST_LIBRARIES);
  for (std::string name; names >> name;) {
    // Loaded here means the engine's processes load it too: they link the
    // same engine library.
    if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(handle);
      ours += (ours.empty() ? "" : " ") + name;
    }
  }
  if (ours.empty()) return;
  const char* given = g_getenv("LD_PRELOAD");
  if (given) given_preload = given;
  // The user's own come first: they are there to take precedence.
  const std::string preload = given && *given ? std::string(given) + " " + ours : ours;
  preload_changed = g_setenv("LD_PRELOAD", preload.c_str(), TRUE);
}

GObjectPtr<GAppLaunchContext> plain_launch_context() {
  auto context = take(g_app_launch_context_new());
  if (preload_changed) {
    if (given_preload)
      g_app_launch_context_setenv(context.get(), "LD_PRELOAD", given_preload->c_str());
    else
      g_app_launch_context_unsetenv(context.get(), "LD_PRELOAD");
  }
  return context;
}

}  // namespace sorvani::shell::gtk
