#pragma once
// A plug-in fills in a few hooks; the shell calls them on the main thread.

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/call_router.h"
#include "shell/command.h"
#include "shell/events.h"
#include "util/result.h"

namespace sorvani::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;

  // Its calls are named "plugin:<name>|<command>".
  virtual std::string name() const = 0;

  // Before `initialize`: adds the calls pages may make to this plug-in.
  // Handlers run on the main thread and must not block it.
  virtual void add_calls(App&, CallRouter&) {}

  // Once, before the setup step creates any window. An error stops the run.
  virtual Status initialize(App&) { return ok_status(); }
  // For each window, before the call that creates it returns.
  virtual void window_created(App&, const std::shared_ptr<Window>&) {}
  // Every event of every window.
  virtual void window_event(App&, const WindowEvent&) {}
  // Once, when the event loop has ended.
  virtual void exit(App&) {}
};

}  // namespace sorvani::shell
