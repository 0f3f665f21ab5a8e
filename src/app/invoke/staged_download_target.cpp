#include "app/invoke/staged_download_target.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/invoke/download_steps.h"

namespace sorvani::invoke {
namespace {

class StagedDownload final : public shell::DownloadTarget {
 public:
  StagedDownload(shell::App& app, const shell::WebDownload& download)
      : steps_(app, [uri = download.uri](std::optional<std::string> failure) {
          // No page waits for this one; a failure is shown as a notice and logged.
          if (failure) std::fprintf(stderr, "sorvani: download of %s failed: %s\n", uri.c_str(), failure->c_str());
        }) {}

  bool prepare(const std::string& filename, std::function<void()> cancel) {
    // The web view's network process writes the file by its path, so it needs one.
    if (!steps_.prepare(filename, StagedFile::Naming::Named, std::move(cancel))) return false;
    destination_ = steps_.file().path();
    return true;
  }

  const std::string& destination() const override { return destination_; }
  void progress(std::uint64_t done, std::uint64_t total) override { steps_.progress(done, total); }
  void finished() override { steps_.finish(ok_status()); }
  void failed(const std::string& error, bool cancelled) override {
    steps_.finish(make_error(cancelled ? std::string(kCancelledText) : "Network Error: " + error));
  }

 private:
  std::string destination_;
  DownloadSteps steps_;
};

}  // namespace

std::unique_ptr<shell::DownloadTarget> staged_download_target(shell::App& app, const shell::WebDownload& download) {
  auto target = std::make_unique<StagedDownload>(app, download);
  if (!target->prepare(download.suggested_filename, download.cancel)) return nullptr;  // already noticed as a failure
  return target;
}

}  // namespace sorvani::invoke
