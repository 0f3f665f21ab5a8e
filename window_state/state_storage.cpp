#include "window_state/state_storage.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace sorvani::window_state {

namespace fs = std::filesystem;

Result<std::string> read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int code = errno;
    return make_error("Couldn't open " + path.string() + ": " + std::system_category().message(code));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("Couldn't read " + path.string());
  return bytes;
}

Result<StagedFile> stage_file(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error("Couldn't create folder " + folder.string() + ": " + ec.message());
  sweep_staged_files(folder);

  auto staged = StagedFile::create(folder);
  if (!staged) return make_error("Couldn't create a file in " + folder.string() + ": " + staged.error_message());
  Status written = staged->write_all(bytes);
  if (written) written = staged->sync();
  if (!written) return make_error("Couldn't write " + target.string() + ": " + written.error_message());
  return staged;
}

}  // namespace sorvani::window_state
