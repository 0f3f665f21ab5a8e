#pragma once
// A file that is written under a hidden temporary name beside its final place
// and takes its final name only once complete, never replacing any entry.

#include <string>
#include <string_view>

#include "util/result.h"

namespace sorvani::invoke {

class StagedFile {
 public:
  // A new, empty hidden file in `folder`. The error text is the system's.
  static Result<StagedFile> create(const std::string& folder);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // A file that was not published is removed.
  ~StagedFile();

  Status write_all(std::string_view bytes);

  // Closes the file and gives it the first free name from `wanted_path` on
  // (numbered as check_file_or_append does), also when that name was taken
  // after it was chosen. Returns the final path.
  Result<std::string> publish(const std::string& wanted_path);

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  StagedFile(std::string temporary_path, int fd) : temporary_path_(std::move(temporary_path)), fd_(fd) {}
  void discard();

  std::string temporary_path_;
  int fd_ = -1;
};

}  // namespace sorvani::invoke
