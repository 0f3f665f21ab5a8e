#pragma once
// Matches a page's call to one of the host commands, decodes its arguments on
// the task pool, runs the command and answers the page.

#include <functional>

#include "app/invoke/commands.h"
#include "shell/app.h"
#include "shell/call_router.h"
#include "shell/command.h"

namespace sorvani::invoke {

// The command bodies a call can reach: download_file and
// download_file_by_binary in the program, recording fakes in tests.
struct CommandBodies {
  std::function<void(shell::App&, DownloadFileParams, CommandDone)> download_file;
  std::function<void(shell::App&, BinaryDownloadParams, CommandDone)> download_file_by_binary;
};

// Adds download_file and download_file_by_binary to the router. Their handlers
// never wait: each call goes to a task, which reads "params" from the argument
// object, runs the body and replies null or the failure text.
void add_download_commands(shell::App& app, shell::CallRouter& router, CommandBodies bodies);

}  // namespace sorvani::invoke
