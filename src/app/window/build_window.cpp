/*
 * Turns the first configured window into shell options and has the shell build a window from them.
 * The options step reports a bad configuration as an error value, which the build step makes
 * fatal. The dialog script gets its translated texts while the options are put together, so the
 * translations must be in place before that.
 */
#include "app/window/build_window.h"

#include <string>
#include <string_view>
#include <utility>

#include "page_scripts/page_scripts.h"
#include "util/fatal.h"
#include "util/json_text.h"
#include "util/translation.h"

namespace sorvani::window {
namespace {

// The page script of the go-to-URL dialog, its texts in the user's language.
std::string page_ui_script() {
  std::string script(page_scripts::page_ui);
  constexpr std::string_view kTexts = "const urlDialogTexts = ";
  const auto start = script.find(kTexts);
  // A missing start is passed on as a missing end, so the one check below covers both.
  const auto end = start == std::string::npos ? start : script.find(";\n", start);
  if (end == std::string::npos) fatal("page_ui.js: the line of the dialog's texts is missing");
  const std::string texts = "{ label: " + json_string_literal(tr("Enter URL to navigate anywhere")) +
                            ", submit: " + json_string_literal(tr("Submit")) +
                            ", close: " + json_string_literal(tr("Close")) + " }";
  // Only the value between the prefix and the ";\n" is swapped. The prefix has 23 characters, so
  // with start 100 and end 150 the 27 characters from 123 on are replaced.
  script.replace(start + kTexts.size(), end - start - kTexts.size(), texts);
  return script;
}

}  // namespace

Result<shell::WindowOptions> main_window_options(const config::MivoConfig& config) {
  if (config.windows.empty()) return make_error("At least one window configuration is required");
  const config::WindowConfig& first = config.windows.front();
  if (first.url_type != "web" && first.url_type != "local") return make_error("url type can only be web or local");

  shell::WindowOptions options;
  options.label = kMainWindowLabel;
  // "web" and "local" are handled alike: the shell resolves the location
  // against its bundle origin, and an absolute address replaces that origin.
  options.start_location = first.url;
  options.title = "";
  options.user_agent = config.user_agent.linux;
  // Stays hidden until setup_main_window shows it, after the build has succeeded.
  options.visible = false;
  options.resizable = first.resizable;
  options.fullscreen = first.fullscreen;
  options.width = first.width;
  options.height = first.height;
  options.file_drop_handling = false;
  options.init_scripts = {page_ui_script(), std::string(page_scripts::page_events),
                          std::string(page_scripts::page_style), std::string(page_scripts::page_addons)};
  // Appended last, so it runs after the page style script.
  if (first.transparent) options.init_scripts.emplace_back(page_scripts::title_transparent);
  options.title_bar_style = first.transparent ? shell::TitleBarStyle::Overlay : shell::TitleBarStyle::Standard;
  return options;
}

std::shared_ptr<shell::Window> build_window(shell::App& app, config::MivoConfig config) {
  auto options = main_window_options(config);
  if (!options) fatal(options.error_message());
  auto window = app.build_window(std::move(options).value());
  if (!window) fatal("Failed to build window: " + window.error_message());
  return std::move(window).value();
}

}  // namespace sorvani::window
