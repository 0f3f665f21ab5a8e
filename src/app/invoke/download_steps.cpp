#include "app/invoke/download_steps.h"

#include <mutex>
#include <set>
#include <utility>

#include "app/window/build_window.h"
#include "app/window/toast.h"
#include "util/download_naming.h"
#include "util/downloads_folder.h"

namespace sorvani::invoke {
namespace {

// Staged files left by earlier runs that died are swept once per folder,
// when a download first finds it.
void sweep_once(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  std::lock_guard lock(mutex);
  if (swept.insert(folder).second) sweep_staged_files(folder);
}

}  // namespace

DownloadSteps::DownloadSteps(shell::App& app, CommandDone done)
    // Every download notice goes to the main window, whichever window asked.
    : main_window_(app.get_window(window::kMainWindowLabel)), tracker_(app.downloads()), done_(std::move(done)) {
  notify(DownloadMessageKind::Start);
}

bool DownloadSteps::prepare(std::string_view filename, StagedFile::Naming naming, std::function<void()> cancel) {
  shown_ = tracker_.track(download_file_name(filename), std::move(cancel));
  auto folder = downloads_folder();
  if (!folder) {
    fail(folder.error_message());
    return false;
  }
  sweep_once(*folder);
  wanted_path_ = check_file_or_append(*folder + "/" + download_file_name(filename));
  // Downloads get the usual permissions: the process's mask decides.
  auto staged = StagedFile::create(*folder, 0666, naming);
  if (!staged) {
    fail(staged.error_message());
    return false;
  }
  file_.emplace(std::move(staged).value());
  return true;
}

void DownloadSteps::finish(Status filled) {
  if (!filled) return fail(filled.error_message());
  auto published = file_->publish(wanted_path_);
  if (!published) return fail(published.error_message());
  file_.reset();
  if (shown_) shown_->finished(*published);
  notify(DownloadMessageKind::Success);
  done_(std::nullopt);
}

void DownloadSteps::fail(std::string text) {
  // The partial file goes before anyone hears of the failure.
  file_.reset();
  if (shown_) shown_->failed(text);
  notify(DownloadMessageKind::Failure);
  done_(std::move(text));
}

void DownloadSteps::progress(std::uint64_t done, std::uint64_t total) {
  if (shown_) shown_->progress(done, total);
}

void DownloadSteps::notify(DownloadMessageKind kind) {
  if (auto window = main_window_.lock()) show_toast(*window, get_download_message(kind));
}

}  // namespace sorvani::invoke
