#pragma once
// The two host commands pages call to save files into the downloads folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "util/bytes.h"
#include "util/unique_function.h"

namespace sorvani::invoke {

struct DownloadFileParams {
  std::string url;
  std::string filename;
};

struct BinaryDownloadParams {
  std::string filename;
  Bytes binary;
};

// The failure of a download the user stopped.
inline constexpr std::string_view kCancelledText = "Download cancelled";

// How a command ends: nothing on success, the failure text otherwise. Called
// exactly once, on whatever thread finished the work.
using CommandDone = UniqueFunction<void(std::optional<std::string> failure)>;

// Both are started on a worker of the task pool and return without waiting for
// the network; `done` follows when the file is saved or the download failed.
// download_file's request looks like the web view's: its User-Agent and
// Accept-Language, the session's cookies, the page as referrer (see
// referrer_policy.h) and the system's proxy for the address.
void download_file(shell::App& app, DownloadFileParams params, CommandDone done);
// Whether a web page in answer to `url` is not the file asked for: the
// address looks like a file by its extension, and neither it nor the name to
// save under ends in .html or .htm. Such an answer is a sign-in wall or the site's
// editor for the file.
bool expects_file(std::string_view url, std::string_view filename);
void download_file_by_binary(shell::App& app, BinaryDownloadParams params, CommandDone done);

}  // namespace sorvani::invoke
