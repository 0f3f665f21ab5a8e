#pragma once
// The user's downloads folder.

#include <string>

#include "util/result.h"

namespace sorvani {

// XDG_DOWNLOAD_DIR from the user-dirs.dirs file of the configuration folder,
// else ~/Downloads. An error when no home folder is known.
Result<std::string> find_downloads_folder();

// The downloads folder, made with its parents when it is missing. The error
// text is the system's description of what went wrong.
Result<std::string> downloads_folder();

}  // namespace sorvani
