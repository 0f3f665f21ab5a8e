// The two host commands that save files into the downloads folder.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "app/invoke/commands.h"
#include "app/invoke/download_steps.h"
#include "app/invoke/http_fetcher.h"
#include "app/window/build_window.h"

namespace sorvani::invoke {
namespace {

// Only the text is folded, so the suffix must be given in lower case. Setting bit 0x20 turns 'H'
// (0x48) into 'h' (0x68) and leaves '.' (0x2E) unchanged.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if ((text[i] | 0x20) != suffix[i]) return false;
  return true;
}

bool is_page_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".html") || ends_with_ignoring_case(name, ".htm");
}

bool has_non_page_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // "README", ".profile" and "name." count as having no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  return !is_page_name(name);
}

}  // namespace

bool expects_file(std::string_view url, std::string_view filename) {
  // The path's last segment, without query or fragment.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  // The host is cut off first, or the ending of a bare domain would pass for a file extension. An
  // address without a path leaves nothing, and the answer is false.
  if (const auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
    path.remove_prefix(scheme_end + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  const std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  return has_non_page_extension(segment) && !is_page_name(filename);
}

void download_file(shell::App& app, DownloadFileParams params, CommandDone done) {
  // Shared with the fetcher's callbacks, which end the command on its thread.
  auto steps = std::make_shared<DownloadSteps>(app, std::move(done));
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // The flag is set before the wake, so the woken fetcher finds it already true.
  auto cancel = [cancelled] {
    cancelled->store(true);
    shared_http_fetcher().wake();
  };
  // On failure prepare has already called the command's callback, so nothing more may be reported
  // here.
  if (!steps->prepare(params.filename, StagedFile::Naming::Nameless, cancel)) return;

  FetchRequest request;
  request.url = std::move(params.url);
  // Reads the address from the request, since params.url has just been moved from.
  request.refuse_web_page = expects_file(request.url, params.filename);
  request.cancelled = cancelled;
  // Each callback shares ownership of the steps, which keeps the staged file open to writes after
  // this function has returned.
  request.on_data = [steps](std::string_view chunk) { return steps->file().write_all(chunk); };
  request.on_progress = [steps](std::uint64_t received, std::uint64_t total) { steps->progress(received, total); };
  request.on_done = [steps](Status outcome) { steps->finish(std::move(outcome)); };
  auto start = [steps](FetchRequest ready) {
    // A request that could not be started is ended here, so the page still gets its answer.
    if (Status started = shared_http_fetcher().start(std::move(ready)); !started) steps->finish(std::move(started));
  };

  // The site's own files often need its sign-in: the request carries what
  // the web view's would, its cookies among them.
  auto window = app.get_window(window::kMainWindowLabel);
  if (!window) return start(std::move(request));
  // A copy, because the request is moved into the callback within the same call that passes the
  // address.
  const std::string url = request.url;
  window->session_for(url, [request = std::move(request), start](shell::PageSession session) mutable {
    request.session = std::move(session);
    start(std::move(request));
  });
}

void download_file_by_binary(shell::App& app, BinaryDownloadParams params, CommandDone done) {
  // A plain local is enough here: writing and finishing both happen before this function returns.
  DownloadSteps steps(app, std::move(done));
  if (!steps.prepare(params.filename)) return;
  const std::string_view bytes(reinterpret_cast<const char*>(params.binary.data()), params.binary.size());
  Status written = steps.file().write_all(bytes);
  // Progress goes straight to full, 5 of 5 for five bytes. A failed write skips it, and finish
  // then drops the staged file and reports the error.
  if (written) steps.progress(bytes.size(), bytes.size());
  steps.finish(std::move(written));
}

}  // namespace sorvani::invoke
