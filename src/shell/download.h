#pragma once
// Downloads the web view starts by itself: a response sent as an attachment,
// or of a type it cannot show.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/window.h"
#include "util/result.h"

namespace sorvani::shell {

struct WebDownload {
  std::string uri;
  std::string suggested_filename;
  std::shared_ptr<Window> window;  // null when no window can be told
  // Stops the transfer; the target then hears failed() with `cancelled` set.
  // Main thread only.
  std::function<void()> cancel;
};

// Where one download goes and what to do when it ends. The shell calls these
// on the main thread, `finished` or `failed` exactly once.
class DownloadTarget {
 public:
  virtual ~DownloadTarget() = default;
  // The file the web view writes into; it may exist already, empty.
  virtual const std::string& destination() const = 0;
  // Bytes written so far and the expected total, 0 when unknown.
  virtual void progress(std::uint64_t done, std::uint64_t total) = 0;
  virtual void finished() = 0;
  // `cancelled` when the user stopped it, rather than the network or the disk.
  virtual void failed(const std::string& error, bool cancelled) = 0;
};

// One download as the user sees it while it runs and shortly after. Every
// call is safe from any thread; progress() is cheap enough to call per chunk
// received, since only its latest value is shown, a few times a second.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  virtual void progress(std::uint64_t done, std::uint64_t total) = 0;
  // The file is in place under `path`.
  virtual void finished(const std::string& path) = 0;
  // `reason` is shown as it is: plain words.
  virtual void failed(const std::string& reason) = 0;
};

// Where the program's downloads are shown.
class DownloadTracker {
 public:
  virtual ~DownloadTracker() = default;
  // A new download named `name`. `cancel` is run on the main thread when the
  // user asks to stop it; empty when it cannot be stopped. Safe from any thread.
  virtual std::shared_ptr<DownloadProgress> track(std::string name, std::function<void()> cancel) = 0;
};

class App;

// Where a download the engine writes goes; null cancels it. The engine
// finishes every download it started: its request has been sent, and is never
// sent again.
using DownloadHandler = std::function<std::unique_ptr<DownloadTarget>(App&, const WebDownload&)>;

}  // namespace sorvani::shell
