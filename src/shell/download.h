#pragma once
// Downloads the web view starts by itself: a response sent as an attachment,
// or of a type it cannot show.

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
};

// Where one download goes and what to do when it ends. The shell calls these
// on the main thread, `finished` or `failed` exactly once.
class DownloadTarget {
 public:
  virtual ~DownloadTarget() = default;
  // The file the web view writes into; it may exist already, empty.
  virtual const std::string& destination() const = 0;
  virtual void finished() = 0;
  virtual void failed(const std::string& error) = 0;
};

class App;

// Null cancels the download.
using DownloadHandler = std::function<std::unique_ptr<DownloadTarget>(App&, const WebDownload&)>;

}  // namespace sorvani::shell
