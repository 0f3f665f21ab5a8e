#pragma once
// Whether code in a folder may be loaded into the program's processes. The
// engine's web process loads every module in the folder it is given, so the
// folder must be as trustworthy as the program itself: a folder that someone
// else could write into, or a module that someone else could change, would
// run that person's code in the user's session.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace sorvani {

// The folder (links followed), and every entry in it whose name ends in
// `suffix`, must belong to root or to one of `owners` and be writable by
// neither its group nor others. Otherwise the error says what is wrong and
// with which path.
Status check_module_folder(const std::string& folder, std::string_view suffix, const std::vector<uid_t>& owners);

}  // namespace sorvani
