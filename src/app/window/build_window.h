#pragma once
// Builds the one main window from the first window of the configuration.

#include <memory>

#include "app/config/mivo_config.h"
#include "shell/app.h"
#include "util/result.h"

namespace sorvani::window {

// The main window's label, by which the shell, the window-state keeper and the
// download commands know it.
inline constexpr const char* kMainWindowLabel = "mivo";

// The window options for `config`, or the fatal message for a configuration
// no window can be built from.
Result<shell::WindowOptions> main_window_options(const config::MivoConfig& config);

// Builds the main window, hidden. Stops the program on a configuration that
// cannot be built or a window the shell cannot build.
std::shared_ptr<shell::Window> build_window(shell::App& app, config::MivoConfig config);

}  // namespace sorvani::window
