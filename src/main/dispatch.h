#pragma once
// The application's command handler: every page call no plug-in took.

#include "shell/app.h"
#include "shell/command.h"

namespace sorvani {

// Runs on the main thread and returns at once; the two download commands run
// as tasks on the shell's task pool and answer the page when they end.
void dispatch_command(shell::App& app, shell::CommandCall call);

}  // namespace sorvani
