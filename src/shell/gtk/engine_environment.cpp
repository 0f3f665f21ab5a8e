#include "shell/gtk/engine_environment.h"

#include <dlfcn.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sorvani::shell::gtk {

namespace {

// A variable changed for the engine, with the value this program was given
// (none: unset). Written before any other thread starts.
struct GivenValue {
  const char* name;
  std::optional<std::string> value;
};
std::vector<GivenValue> changed;

void set_for_engine(const char* name, const std::string& value) {
  const char* given = g_getenv(name);
  GivenValue before{name, given ? std::optional<std::string>(given) : std::nullopt};
  if (g_setenv(name, value.c_str(), TRUE)) changed.push_back(std::move(before));
}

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
  // The user's own come first: they are there to take precedence.
  set_for_engine("LD_PRELOAD", given && *given ? std::string(given) + " " + ours : ours);
}

}  // namespace

bool machine_has_gpu() {
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool render_node = false;
    while (const char* name = g_dir_read_name(dir))
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    g_dir_close(dir);
    return render_node;
  }();
  return found;
}

void prepare_engine_environment() {
  load_engine_libraries_first();
  // The engine reads it once, when its first view is made; any value the user
  // gave, even "0", is theirs to keep.
  if (!machine_has_gpu() && !g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))
    set_for_engine("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

GObjectPtr<GAppLaunchContext> plain_launch_context() {
  auto context = take(g_app_launch_context_new());
  for (const auto& [name, value] : changed) {
    if (value)
      g_app_launch_context_setenv(context.get(), name, value->c_str());
    else
      g_app_launch_context_unsetenv(context.get(), name);
  }
  return context;
}

}  // namespace sorvani::shell::gtk
