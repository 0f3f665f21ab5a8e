#pragma once
// The two host commands pages call to save files into the downloads folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace sorvani::invoke {

struct DownloadFileParams {
  std::string url;
  std::string filename;
};

struct BinaryDownloadParams {
  std::string filename;
  std::vector<std::uint8_t> binary;
};

// How a command ends: nothing on success, the failure text otherwise. Called
// exactly once, on whatever thread finished the work.
using CommandDone = std::function<void(std::optional<std::string> failure)>;

// Both are started on a worker of the task pool and return without waiting for
// the network; `done` follows when the file is saved or the download failed.
void download_file(shell::App& app, DownloadFileParams params, CommandDone done);
void download_file_by_binary(shell::App& app, BinaryDownloadParams params, CommandDone done);

}  // namespace sorvani::invoke
