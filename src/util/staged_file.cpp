#include "util/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>
#include <utility>

#include "util/download_naming.h"

namespace sorvani {
namespace {

constexpr std::string_view kPrefix = ".sorvani-";
constexpr std::string_view kSuffix = ".part";
// What a writer in another process adds to a named file's name for its own
// work file, which it renames to that name at the end: the web view's
// network process writes <name>.wkdownload (webkit_quirks.h, G).
constexpr std::string_view kWorkFileSuffixes[] = {".wkdownload"};
constexpr std::size_t kRandomDigits = 12;
constexpr std::uint64_t kWritebackBytes = std::uint64_t{32} << 20;

std::string system_error_text(int error) { return std::system_category().message(error); }

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string suffix(kRandomDigits, '0');
  for (char& c : suffix) {
    c = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return suffix;
}

// .sorvani-<pid>-<random>.part: the pid tells the sweep whose file it is.
std::string hidden_name() {
  return std::string(kPrefix) + std::to_string(::getpid()) + "-" + random_suffix() + std::string(kSuffix);
}

// The pid in a hidden name of ours, or in the name of another writer's work
// file for it; 0 for any other name.
pid_t staged_name_pid(std::string_view name) {
  for (std::string_view work : kWorkFileSuffixes)
    if (name.ends_with(work)) name.remove_suffix(work.size());
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name[0] == '0') return 0;
  const std::string_view random = name.substr(dash + 1);
  if (random.size() != kRandomDigits) return 0;
  for (char c : random)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return 0;
  return pid;
}

bool process_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Linking a nameless file goes through its /proc entry; without /proc mounted
// such a file could never get a name, so none is made.
bool can_link_nameless() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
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

// So a rename survives a crash: the old or the new entry is whole either way.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::string& folder, mode_t mode, Naming naming) {
  if (naming == Naming::Nameless && can_link_nameless()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return StagedFile(folder, "", fd);
    // These say the file system (or kernel) has no nameless files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return make_error(system_error_text(errno));
  }
  return create_named(folder, mode);
}

Result<StagedFile> StagedFile::create_named(const std::string& folder, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + "/" + hidden_name();
    // O_EXCL also refuses a link planted at that name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return StagedFile(folder, std::move(path), fd);
    if (errno != EEXIST) return make_error(system_error_text(errno));
  }
  return make_error(system_error_text(EEXIST));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::exchange(other.path_, {})),
      fd_(std::exchange(other.fd_, -1)),
      synced_(other.synced_),
      written_(other.written_),
      handed_to_disk_(other.handed_to_disk_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
    synced_ = other.synced_;
    written_ = other.written_;
    handed_to_disk_ = other.handed_to_disk_;
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  // Closing a nameless file is all it takes to remove it.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Status StagedFile::write_all(std::string_view bytes) {
  if (fd_ < 0) return make_error(system_error_text(EBADF));
  synced_ = false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    written_ += static_cast<std::uint64_t>(written);
  }
  // A large file goes to the disk while it is written, so the sync that
  // publishes it waits for the last few megabytes instead of all of them.
  if (written_ - handed_to_disk_ >= kWritebackBytes) {
    ::sync_file_range(fd_, static_cast<off_t>(handed_to_disk_), static_cast<off_t>(written_ - handed_to_disk_),
                      SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
  }
  return ok_status();
}

Status StagedFile::sync() {
  if (fd_ < 0) return make_error(system_error_text(EBADF));
  if (::fsync(fd_) != 0) return make_error(system_error_text(errno));
  synced_ = true;
  return ok_status();
}

int StagedFile::link_as(const std::string& name) const {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

Result<std::string> StagedFile::publish(const std::string& wanted_path) {
  if (fd_ < 0) return make_error(system_error_text(EBADF));
  const bool nameless = path_.empty();
  // Delayed write errors (a full disk on a network file system) show up at
  // the close; a nameless file has to keep its descriptor until it is linked.
  if (!nameless && ::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return make_error(system_error_text(errno));
  std::string candidate = check_file_or_append(wanted_path);
  for (;;) {
    const int error = nameless ? link_as(candidate) : rename_no_replace(path_, candidate);
    if (error == 0) break;
    if (error != EEXIST) return make_error(system_error_text(error));
    // Taken since it was chosen; a dangling link also lands here, which the
    // existence test does not see, so step past the taken name first.
    candidate = check_file_or_append(next_numbered_path(candidate));
  }
  path_.clear();
  if (nameless && ::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(candidate.c_str());
    return make_error(system_error_text(error));
  }
  return candidate;
}

Status StagedFile::replace(const std::string& target) {
  const auto failed = [&](int error) {
    discard();
    return make_error("Couldn't replace " + target + ": " + system_error_text(error));
  };
  if (fd_ < 0) return failed(EBADF);
  if (!synced_ && ::fsync(fd_) != 0) return failed(errno);
  if (path_.empty()) {
    // No way to rename a nameless file over another: it gets a hidden name
    // first, for as long as the rename takes.
    for (int attempt = 0;; ++attempt) {
      std::string name = folder_ + "/" + hidden_name();
      const int error = link_as(name);
      if (error == 0) {
        path_ = std::move(name);
        break;
      }
      if (error != EEXIST || attempt == 100) return failed(error);
    }
  }
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return failed(errno);
  if (::rename(path_.c_str(), target.c_str()) != 0) return failed(errno);
  path_.clear();
  sync_folder(folder_);
  return ok_status();
}

void sweep_staged_files(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  const int dir_fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t pid = staged_name_pid(entry->d_name);
    if (pid == 0 || process_running(pid)) continue;
    struct stat status {};
    if (::fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    ::unlinkat(dir_fd, entry->d_name, 0);
  }
}

}  // namespace sorvani
