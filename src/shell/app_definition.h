#pragma once
// The application as the program defines it: its menu, keys, plug-ins, calls
// and handlers, filled in by the start-up sequence and run by the backend.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/call_router.h"
#include "shell/download.h"
#include "shell/events.h"
#include "shell/host_context.h"
#include "shell/menu_model.h"
#include "shell/plugin.h"
#include "util/result.h"

namespace sorvani::shell {

struct AppDefinition {
  // The menu bar of every window; none without.
  std::optional<Menu> menu;
  // Keys that raise a menu event also without a menu bar.
  std::vector<Shortcut> shortcuts;
  std::vector<std::function<void(App&, MenuEvent)>> menu_handlers;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Adds the program's own calls to the router, before any window exists.
  std::function<void(App&, CallRouter&)> calls;
  // Builds the first window; an error ends the run.
  std::function<Status(App&)> setup;
  std::vector<std::function<void(App&, const WindowEvent&)>> window_handlers;
  // Decides where downloads the web view starts by itself are saved.
  DownloadHandler download_handler;
  // Shows the tray icon of the host context, where the desktop has a tray.
  bool tray = false;
  // The shell's own flags: --automation lets WebKitWebDriver drive the main window.
  std::vector<std::string> arguments;
};

// Runs the application with the GTK main loop until it quits. An error comes
// back when a plug-in's initialisation, the setup step or the shell's own
// preparation fails.
Status run_application(AppDefinition definition, const HostContext& context);

}  // namespace sorvani::shell
