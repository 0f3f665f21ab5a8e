#pragma once
// The start-up sequence: read the documents, prepare the data folder,
// assemble the application and run it until it quits.

#include <string>
#include <vector>

#include "app/config/mivo_config.h"
#include "shell/app.h"
#include "shell/events.h"
#include "util/result.h"

namespace sorvani {

// `args` is the process's command line; only the shell's own flags are read from it.
void run_app(std::vector<std::string> args);

// Creates the main window from the configuration and shows it.
Status setup_main_window(shell::App& app, config::MivoConfig config);

// A close request minimizes the window and is cancelled.
void handle_window_event(const shell::WindowEvent& event);

}  // namespace sorvani
