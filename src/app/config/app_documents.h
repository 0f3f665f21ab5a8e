#pragma once
// The two documents compiled into the program, read once at start by the
// start-up sequence (main/run_app.cpp), which keeps the application
// configuration for the main window and the host settings' product name for
// the data folder.

#include <string_view>
#include <utility>

#include "app/config/host_settings.h"
#include "app/config/mivo_config.h"
#include "util/result.h"

namespace sorvani {

// The application configuration first, then the host settings.
using AppDocuments = std::pair<config::MivoConfig, config::HostSettings>;

// Reads the application configuration text, then the host-settings text. The
// error is the whole message the program stops with, e.g. "Failed to parse
// mivo config: missing field `url` at line 4 column 5".
Result<AppDocuments> read_app_documents(std::string_view app_config, std::string_view host_settings);

// Reads the documents embedded in the program; stops the program with the
// message above when either does not read.
AppDocuments get_mivo_config();

}  // namespace sorvani
