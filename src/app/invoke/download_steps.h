#pragma once
// What both download commands do around getting the bytes: the notices in
// the main window, the name in the downloads folder, the staged file and the
// reply.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke/commands.h"
#include "shell/app.h"
#include "shell/download.h"
#include "shell/window.h"
#include "util/download_message.h"
#include "util/result.h"
#include "util/staged_file.h"

namespace sorvani::invoke {

class DownloadSteps {
 public:
  // Finds the main window and shows the start notice there. Without a main
  // window the download goes on without notices.
  DownloadSteps(shell::App& app, CommandDone done);

  // Shows the download among the program's downloads, settles the
  // wished-for path for `filename` in the downloads folder and opens the
  // staged file beside it; a named one when another process is to write it
  // by its path. `cancel` is what the user's Cancel runs (main thread); none
  // for a download that cannot be stopped. On failure the command has already
  // ended (failure notice, reply) and false is returned.
  bool prepare(std::string_view filename, StagedFile::Naming naming = StagedFile::Naming::Nameless,
               std::function<void()> cancel = {});

  // Bytes received so far and the expected total (0: unknown). Any thread.
  void progress(std::uint64_t done, std::uint64_t total);

  // The staged file; only between a successful prepare() and finish().
  StagedFile& file() { return *file_; }

  // Ends the command: gives the staged file its name when `filled` is ok,
  // else drops it; then the success or failure notice, then the reply.
  void finish(Status filled);

 private:
  void notify(DownloadMessageKind kind);
  void fail(std::string text);

  // Not kept alive by a download: one still running when the program ends
  // must not outlive the window shell with a window of it.
  std::weak_ptr<shell::Window> main_window_;
  shell::DownloadTracker& tracker_;
  std::shared_ptr<shell::DownloadProgress> shown_;
  CommandDone done_;
  std::string wanted_path_;
  std::optional<StagedFile> file_;
};

}  // namespace sorvani::invoke
