#pragma once
// A file written away from its final name and given that name only once it is
// complete. Where the file system allows it the file has no name at all while
// it is written (O_TMPFILE), so a crash cannot leave it behind. Elsewhere, and
// for writers in other processes that need a path, it is a hidden file named
// .sorvani-<pid>-<random>.part beside its final place; sweep_staged_files
// removes those whose process is gone.
//
// Two ways to finish: publish() takes the first free name and never replaces
// anything; replace() puts the file in place of another, which stays whole
// until then.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace sorvani {

class StagedFile {
 public:
  enum class Naming {
    Nameless,  // no name while written, where the file system allows it
    Named,     // always a hidden name, for writers that need a path
  };

  // A new, empty file in `folder`, with `mode` less the process's umask. The
  // error text is the system's.
  static Result<StagedFile> create(const std::string& folder, mode_t mode = 0600, Naming naming = Naming::Nameless);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // A file that was neither published nor put in place is removed.
  ~StagedFile();

  Status write_all(std::string_view bytes);
  // Flushes what was written to the disk.
  Status sync();

  // The hidden name, for a file that has one; empty for a nameless file.
  const std::string& path() const { return path_; }

  // Gives the file the first free name from `wanted_path` on (numbered as
  // check_file_or_append does), also when that name was taken after it was
  // chosen, never replacing an entry. `wanted_path` must be in the folder the
  // file was created in. Returns the final path.
  Result<std::string> publish(const std::string& wanted_path);

  // Syncs the file unless sync() came after the last write, then puts it in
  // place of `target` (in the same folder), replacing whatever is there, and
  // syncs the folder. On failure `target` is untouched and the file is gone.
  Status replace(const std::string& target);

 private:
  StagedFile(std::string folder, std::string path, int fd)
      : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}
  static Result<StagedFile> create_named(const std::string& folder, mode_t mode);
  // Links a nameless file as `name`; 0 or an errno value.
  int link_as(const std::string& name) const;
  void discard();

  std::string folder_;
  std::string path_;  // empty while nameless, and once finished
  int fd_ = -1;
  bool synced_ = true;
  std::uint64_t written_ = 0;
  std::uint64_t handed_to_disk_ = 0;  // bytes the disk was asked to start writing
};

// Removes the hidden files StagedFile left in `folder` for processes that no
// longer run, and the work files other writers kept beside them under their
// names (the web view's <name>.wkdownload). Entries of any other name, and
// those of running processes, stay.
void sweep_staged_files(const std::string& folder);

}  // namespace sorvani
