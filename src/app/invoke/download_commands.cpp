// The two host commands that save files into the downloads folder.

#include <memory>
#include <string_view>
#include <utility>

#include "app/invoke/commands.h"
#include "app/invoke/download_steps.h"
#include "app/invoke/http_fetcher.h"

namespace sorvani::invoke {

void download_file(shell::App& app, DownloadFileParams params, CommandDone done) {
  // Shared with the fetcher's callbacks, which end the command on its thread.
  auto steps = std::make_shared<DownloadSteps>(app, std::move(done));
  if (!steps->prepare(params.filename)) return;

  FetchRequest request;
  request.url = std::move(params.url);
  request.on_data = [steps](std::string_view chunk) { return steps->file().write_all(chunk); };
  request.on_done = [steps](Status outcome) { steps->finish(std::move(outcome)); };
  if (Status started = shared_http_fetcher().start(std::move(request)); !started) steps->finish(std::move(started));
}

void download_file_by_binary(shell::App& app, BinaryDownloadParams params, CommandDone done) {
  DownloadSteps steps(app, std::move(done));
  if (!steps.prepare(params.filename)) return;
  const std::string_view bytes(reinterpret_cast<const char*>(params.binary.data()), params.binary.size());
  steps.finish(steps.file().write_all(bytes));
}

}  // namespace sorvani::invoke
