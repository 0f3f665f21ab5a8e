#pragma once
// The running application as the program sees it: its windows, the background
// task pool and the way out.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/download.h"
#include "shell/window.h"
#include "util/result.h"
#include "util/unique_function.h"

namespace sorvani::shell {

enum class TitleBarStyle { Standard, Overlay };

// What a window is built with. Initialization scripts run at document start of
// the top frame, before the page's own scripts, in the order given; the page
// bridge is there before them, in documents of the origins that may call.
struct WindowOptions {
  std::string label;
  std::string start_location;  // resolved against the bundle origin
  std::string title;
  std::string user_agent;
  bool visible = true;
  bool resizable = true;
  bool fullscreen = false;
  double width = 800;
  double height = 600;
  bool file_drop_handling = true;
  std::vector<std::string> init_scripts;
  TitleBarStyle title_bar_style = TitleBarStyle::Standard;
};

class App {
 public:
  virtual ~App() = default;

  // Builds a window on the main thread; the plug-ins' window-created hooks have
  // run by the time it returns.
  virtual Result<std::shared_ptr<Window>> build_window(WindowOptions options) = 0;
  // Null when no window has that label.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;

  // Runs a task on the background task pool. Safe from any thread.
  virtual void spawn(Task task) = 0;

  // Where downloads show their progress. Safe from any thread.
  virtual DownloadTracker& downloads() = 0;

  // Ends the event loop; the exit hooks run once on the way out. Safe from any thread.
  virtual void quit() = 0;
};

}  // namespace sorvani::shell
