#pragma once
// Where the state file lives and how it reaches the disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace sorvani::window_state {

Result<std::string> read_file_bytes(const std::filesystem::path& path);

// New content for a file, written and flushed to disk beside it under a
// temporary name. Until commit() renames it into place the old file stays
// whole; an uncommitted one is removed when this goes away.
class StagedFile {
 public:
  // Creates the target's folder (and missing parents) first.
  static Result<StagedFile> write(const std::filesystem::path& target, std::string_view bytes);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  Status commit();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty once committed or discarded
};

}  // namespace sorvani::window_state
