#pragma once
// Files the program reads or puts in place of others: the permission answers,
// the window state, anything it keeps in its folders. Whatever is found at
// such a path is opened without blocking and without following a link, and
// trusted only when it is a regular file of a sensible size; anything else (a
// named pipe, a link, a device, a folder, a huge file) is set aside with a
// warning, as a file that does not decode is, and the program goes on without
// it. One pipe in the wrong place must never hang the start.

#include <cstddef>
#include <optional>
#include <string>

#include "util/result.h"

namespace sorvani {

enum class Links {
  Refuse,  // a link at the path is not the file (the program's own files)
  Follow,  // the user's own files, which may well be links
};

// The whole content of the regular file at `path`, of at most `max_bytes`;
// an empty optional when nothing is there. Opened with O_NONBLOCK and, unless
// `links` says Follow, O_NOFOLLOW, then checked with fstat: anything but a
// regular file, or a file larger than `max_bytes`, is an error that says what
// was found, as is a file that cannot be read.
Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t max_bytes,
                                                     Links links = Links::Refuse);

// Renames whatever is at `path` (a file, a link, a pipe, a folder) to the
// first free "<path>.bad", "<path>.bad.1", ...; never replaces an entry.
// The new name, or why not.
Result<std::string> set_aside(const std::string& path);

struct SetAside {
  bool moved = false;   // the entry is out of the way
  std::string warning;  // "<problem>; set aside as <name>", or why it is not
};

// Sets the bad entry at `path` aside; `problem` says what is wrong with it.
SetAside set_aside_bad_file(const std::string& path, const std::string& problem);

}  // namespace sorvani
