#include "shell/gtk/engine_libraries.h"

#include <dlfcn.h>

#include <optional>
#include <sstream>
#include <string>

namespace sorvani::shell::gtk {

namespace {

// LD_PRELOAD as the user gave it (none: unset), once it has been changed for
// the engine. Written before any other thread starts.
bool preload_changed = false;
std::optional<std::string> given_preload;

}  // namespace

void load_engine_libraries_first() {
  // The launcher (src/main/launcher.cpp) may have put the GL driver's compiler
  // first for this process alone: of the engine's processes, only those that
  // draw load it, and it would cost the others its memory.
  const bool launcher_added = g_getenv("SORVANI_PRELOAD_ADDED") != nullptr;
  const char* given = g_getenv(launcher_added ? "SORVANI_GIVEN_PRELOAD" : "LD_PRELOAD");
  if (given) given_preload = given;
  g_unsetenv("SORVANI_PRELOAD_ADDED");
  g_unsetenv("SORVANI_GIVEN_PRELOAD");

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
  if (ours.empty() && !launcher_added) return;
  // The user's own come first: they are there to take precedence.
  std::string preload = given_preload.value_or("");
  if (!ours.empty()) preload += (preload.empty() ? "" : " ") + ours;
  if (given_preload || !preload.empty()) {
    preload_changed = g_setenv("LD_PRELOAD", preload.c_str(), TRUE);
  } else {
    g_unsetenv("LD_PRELOAD");
    preload_changed = true;
  }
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
