/*
 * Prepares the replacement for a file in the target's own folder, and turns a failure at any step
 * but the sweep into an error naming the path concerned.
 */
#include "window_state/state_storage.h"

#include <system_error>

namespace sorvani::window_state {

namespace fs = std::filesystem;

Result<StagedFile> stage_file(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error("Couldn't create folder " + folder.string() + ": " + ec.message());
  // Runs before the new file is created, so the sweep can't come across it.
  sweep_staged_files(folder);

  auto staged = StagedFile::create(folder);
  if (!staged) return make_error("Couldn't create a file in " + folder.string() + ": " + staged.error_message());
  Status written = staged->write_all(bytes);
  if (written) written = staged->sync();
  if (!written) return make_error("Couldn't write " + target.string() + ": " + written.error_message());
  return staged;
}

}  // namespace sorvani::window_state
