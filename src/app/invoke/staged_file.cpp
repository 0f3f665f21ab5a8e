#include "app/invoke/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "util/download_naming.h"

namespace sorvani::invoke {
namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string suffix(12, '0');
  for (char& c : suffix) {
    c = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return suffix;
}

// Moves `from` to `to` unless something exists at `to`. 0 or an errno value.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // File systems without that flag: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + "/.sorvani-" + random_suffix() + ".part";
    // O_EXCL also refuses a link planted at that name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return StagedFile(std::move(path), fd);
    if (errno != EEXIST) return make_error(system_error_text(errno));
  }
  return make_error(system_error_text(EEXIST));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : temporary_path_(std::move(other.temporary_path_)), fd_(std::exchange(other.fd_, -1)) {
  other.temporary_path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    temporary_path_ = std::move(other.temporary_path_);
    other.temporary_path_.clear();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
}

Status StagedFile::write_all(std::string_view bytes) {
  if (fd_ < 0) return make_error(system_error_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok_status();
}

Result<std::string> StagedFile::publish(const std::string& wanted_path) {
  if (fd_ < 0) return make_error(system_error_text(EBADF));
  // Delayed write errors (a full disk on a network file system) show up here.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return make_error(system_error_text(errno));
  std::string candidate = check_file_or_append(wanted_path);
  for (;;) {
    const int error = rename_no_replace(temporary_path_, candidate);
    if (error == 0) break;
    if (error != EEXIST) return make_error(system_error_text(error));
    // Taken since it was chosen; a dangling link also lands here, which the
    // existence test does not see, so step past the taken name first.
    candidate = check_file_or_append(next_numbered_path(candidate));
  }
  temporary_path_.clear();
  return candidate;
}

}  // namespace sorvani::invoke
