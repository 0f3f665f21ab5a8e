#pragma once
// Assembles an application from its pieces and runs it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/call_router.h"
#include "shell/command.h"
#include "shell/download.h"
#include "shell/events.h"
#include "shell/host_context.h"
#include "shell/menu_model.h"
#include "shell/plugin.h"
#include "util/result.h"

namespace sorvani::shell {

using MenuEventHandler = std::function<void(App&, MenuEvent)>;
using SetupStep = std::function<Status(App&)>;
using WindowEventHandler = std::function<void(App&, const WindowEvent&)>;
// Adds the program's own calls to the router, before any window exists.
using CallsStep = std::function<void(App&, CallRouter&)>;

// A key combination ("CmdOrCtrl+Shift+L") that raises the menu event `id` in
// its window, also when the window has no menu bar.
struct Shortcut {
  std::string accelerator;
  std::string id;
};

// Everything the builder collected; the backend runs it.
struct AppDefinition {
  std::optional<Menu> menu;
  std::vector<Shortcut> shortcuts;
  std::vector<MenuEventHandler> menu_handlers;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CallsStep calls;
  SetupStep setup;
  std::vector<WindowEventHandler> window_handlers;
  DownloadHandler download_handler;
  bool tray = false;
  std::vector<std::string> arguments;  // the process's command line, for the shell's own flags
};

class AppBuilder {
 public:
  AppBuilder menu(Menu menu) &&;
  AppBuilder on_menu_event(MenuEventHandler handler) &&;
  AppBuilder shortcut(Shortcut shortcut) &&;
  AppBuilder plugin(std::unique_ptr<Plugin> plugin) &&;
  AppBuilder calls(CallsStep step) &&;
  AppBuilder setup(SetupStep step) &&;
  AppBuilder on_window_event(WindowEventHandler handler) &&;
  // Shows the tray icon of the host context, where the desktop has a tray.
  AppBuilder tray() &&;
  // Decides where downloads the web view starts by itself are saved.
  AppBuilder on_download(DownloadHandler handler) &&;
  // The shell's own flags: --automation lets WebKitWebDriver drive the main window.
  AppBuilder arguments(std::vector<std::string> args) &&;

  // Runs until the application quits. An error comes back when a plug-in's
  // initialisation, the setup step or the shell's own preparation fails.
  Status run(const HostContext& context) &&;

 private:
  AppDefinition definition_;
};

// The backend: runs a definition with the GTK main loop.
Status run_application(AppDefinition definition, const HostContext& context);

}  // namespace sorvani::shell
