#include "util/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace sorvani {
namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

// What an entry that is not a regular file is, in a person's words.
std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t max_bytes, Links links) {
  // Non-blocking: opening a pipe for reading would otherwise wait for a
  // writer, for ever. No controlling terminal from a terminal device either.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::optional<std::string>{};
    // O_NOFOLLOW's answer for a link as the last component.
    if (error == ELOOP && links == Links::Refuse) return make_error("a link, not a file");
    return make_error(system_error_text(error));
  }
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return make_error(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return make_error(kind_of(info.st_mode) + ", not a file");
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > max_bytes)
    return make_error("larger than " + std::to_string(max_bytes) + " bytes");
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return make_error("grew past " + std::to_string(max_bytes) + " bytes while read");
  }
  return std::optional<std::string>(std::move(text));
}

Result<std::string> set_aside(const std::string& path) {
  for (int n = 0; n < 100; ++n) {
    std::string target = path + ".bad" + (n == 0 ? "" : "." + std::to_string(n));
    // link() takes a link itself, not what it points to.
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return make_error(system_error_text(error));
      }
      return target;
    }
    if (errno == EEXIST) continue;
    // No hard links here (or a folder): a rename that must not replace.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    return make_error(system_error_text(errno));
  }
  return make_error("too many files set aside already");
}

SetAside set_aside_bad_file(const std::string& path, const std::string& problem) {
  auto aside = set_aside(path);
  if (aside) return {true, problem + "; set aside as " + *aside};
  return {false, problem + "; cannot set it aside (" + aside.error_message() + ")"};
}

}  // namespace sorvani
