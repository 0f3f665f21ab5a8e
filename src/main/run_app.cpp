#include "main/run_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/config/app_documents.h"
#include "app/invoke/commands.h"
#include "app/invoke/download_calls.h"
#include "app/invoke/http_fetcher.h"
#include "app/invoke/staged_download_target.h"
#include "app/menu/menu.h"
#include "app/window/build_window.h"
#include "main/build_info.h"
#include "shell/app_definition.h"
#include "shell/launch_flags.h"
#include "util/data_dir.h"
#include "util/fatal.h"
#include "util/translation.h"
#include "window_state/keeper.h"

namespace sorvani {

void run_app(std::vector<std::string> args) {
  // Driving the program by WebDriver is a test-build feature: such a run never
  // hands over to a running instance, so a release program would start a
  // second full instance on the user's profile beside the first.
  if (!build::kTestBuild && shell::has_flag(args, shell::kAutomationFlag)) {
    std::fprintf(stderr,
                 "sorvani: --automation is for the test builds only; this program cannot be driven by "
                 "WebDriver\n");
    std::exit(2);
  }
  // Before the first text is made: the menu's are made just below.
  use_translations(build::host_context().locale_dirs);
  auto [config, host_settings] = get_mivo_config();
  // Made at start, or the program stops with the reason.
  get_data_dir(host_settings.product_name);
  if (build::kTestBuild) {
    // Test builds trust the local test site's self-signed certificate.
    if (const char* ca = std::getenv("SORVANI_TEST_CA_FILE"); ca && *ca) invoke::set_ca_file(ca);
  }

  shell::AppDefinition definition;
  definition.arguments = std::move(args);
  if (config.menu.linux) definition.menu = menu::get_menu();
  definition.tray = config.system_tray.linux;
  // The go-to-URL dialog is reachable by its key also without a menu bar.
  definition.shortcuts.push_back({menu::kGoToUrlAccelerator, menu::kGoToUrlId});
  definition.menu_handlers.emplace_back(
      [](shell::App&, shell::MenuEvent event) { menu::menu_event_handle(std::move(event)); });
  definition.plugins.push_back(std::make_unique<window_state::WindowStateKeeper>(build::host_context().identifier));
  definition.calls = [](shell::App& app, shell::CallRouter& router) {
    invoke::add_download_commands(app, router, {invoke::download_file, invoke::download_file_by_binary});
  };
  definition.setup = [config = std::move(config)](shell::App& app) mutable {
    return setup_main_window(app, std::move(config));
  };
  definition.window_handlers.emplace_back(
      [](shell::App&, const shell::WindowEvent& event) { handle_window_event(event); });
  definition.download_handler = invoke::staged_download_target;

  static const shell::HostContext context = [] {
    shell::HostContext host = build::host_context();
    // Test builds: an idle spell of a few seconds, so tests need not wait minutes.
    if (build::kTestBuild) {
      const char* given = std::getenv("SORVANI_TEST_IDLE_RELEASE_SECONDS");
      if (const int seconds = given ? std::atoi(given) : 0; seconds > 0)
        host.idle_memory_release_delay = std::chrono::seconds(seconds);
      // Test builds: the desktop's own devices, as released programs have them.
      if (const char* real = std::getenv("SORVANI_TEST_REAL_CAPTURE_DEVICES"); real && *real == '1')
        host.mock_capture_devices = false;
    }
    return host;
  }();
  if (auto ran = shell::run_application(std::move(definition), context); !ran)
    fatal("error while running the application: " + ran.error_message());
}

Status setup_main_window(shell::App& app, config::MivoConfig config) {
  auto window = window::build_window(app, std::move(config));
  if (!window->show()) fatal_silent();
  return ok_status();
}

void handle_window_event(const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  if (!event.window->minimize()) fatal_silent();
  event.close_request->cancel();
}

}  // namespace sorvani
