/*
 * Routes a page's command to the two download bodies; their table is built on the first call and
 * then reused.
 */
#include "main/dispatch.h"

#include <utility>

#include "app/invoke/command_router.h"
#include "app/invoke/commands.h"

namespace sorvani {

void dispatch_command(shell::App& app, shell::CommandCall call) {
  static const invoke::CommandBodies bodies{invoke::download_file, invoke::download_file_by_binary};
  invoke::route_command(app, std::move(call), bodies);
}

}  // namespace sorvani
