#pragma once
// Downloads the web view starts by itself are saved like the host commands'
// ones: same folder and naming, nothing overwritten, no partial file left, and
// the same three notices in the main window.

#include <memory>

#include "shell/app.h"
#include "shell/download.h"

namespace sorvani::invoke {

std::unique_ptr<shell::DownloadTarget> staged_download_target(shell::App& app, const shell::WebDownload& download);

}  // namespace sorvani::invoke
