#include "window_state/state_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace sorvani::window_state {

namespace fs = std::filesystem;

namespace {

Error os_error(const std::string& what, const fs::path& path, int code = errno) {
  return make_error(what + " " + path.string() + ": " + std::system_category().message(code));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::system_category().message(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

// So the rename itself survives a crash; the old or the new file is whole either way.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::string> read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return os_error("Couldn't open", path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("Couldn't read " + path.string());
  return bytes;
}

Result<StagedFile> StagedFile::write(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error("Couldn't create folder " + folder.string() + ": " + ec.message());

  std::string name = (folder / (target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name_buffer(name.begin(), name.end());
  name_buffer.push_back('\0');
  const int fd = ::mkstemp(name_buffer.data());
  if (fd < 0) return os_error("Couldn't create a file in", folder);
  // From here on the temporary file is removed on every failure.
  StagedFile staged(target, fs::path(name_buffer.data()));

  Status written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = make_error(std::system_category().message(errno));
  if (::close(fd) != 0 && written) written = make_error(std::system_category().message(errno));
  if (!written) return make_error("Couldn't write " + staged.temp_.string() + ": " + written.error_message());
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  temp_.clear();
}

Status StagedFile::commit() {
  if (temp_.empty()) return make_error("nothing staged for " + target_.string());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    discard();
    return os_error("Couldn't replace", target_, code);
  }
  temp_.clear();
  sync_folder(target_.parent_path());
  return ok_status();
}

}  // namespace sorvani::window_state
