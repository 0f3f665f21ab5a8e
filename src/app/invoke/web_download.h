#pragma once
// Downloads the web view starts by itself are saved like the host commands'
// ones: same folder and naming, nothing overwritten, no partial file left, and
// the same three notices in the main window.

#include <cstdint>
#include <memory>

#include "shell/app.h"
#include "shell/download.h"

namespace sorvani::invoke {

std::unique_ptr<shell::DownloadTarget> web_download(shell::App& app, const shell::WebDownload& download);

// Large files the engine was answered for are fetched again by the program's
// own client with the page's session, at disk speed. Small ones, and ones of
// unknown length (often made for one request), stay with the engine.
bool refetch_web_download(shell::App& app, const shell::WebDownload& download);

// From this announced length on, a web view download is fetched again.
inline constexpr std::uint64_t kRefetchFromBytes = 8 * 1024 * 1024;

}  // namespace sorvani::invoke
