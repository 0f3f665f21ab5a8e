#pragma once
// The program's downloads, shown in a strip below the web view of the main
// window: while one runs its name, progress, speed and Cancel; once it ends,
// Open and Show in folder (or its failure in plain words) for a few seconds.
// Hidden while empty. When a download ends while the window is in the
// background, a desktop notification says so, with the same Open.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/download.h"
#include "shell/gtk/desktop_notifier.h"

namespace sorvani::shell::gtk {

class DownloadsPanel final : public DownloadTracker {
 public:
  // `notifier` carries the desktop notifications.
  explicit DownloadsPanel(std::shared_ptr<DesktopNotifier> notifier);
  ~DownloadsPanel() override;
  DownloadsPanel(const DownloadsPanel&) = delete;
  DownloadsPanel& operator=(const DownloadsPanel&) = delete;

  // Puts the panel below `view` (in the box that holds it) in `window`. Only
  // the first window gets it: the main window. Main thread.
  void attach(GtkWidget* view, GtkWindow* window);

  std::shared_ptr<DownloadProgress> track(std::string name, std::function<void()> cancel) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sorvani::shell::gtk
