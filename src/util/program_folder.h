#pragma once
// Folders given relative to the running program, as an installed program
// finds its own files (share/locale, its module for the web process) wherever
// it was installed, and a test build finds them in the build tree.

#include <filesystem>
#include <string>
#include <vector>

namespace sorvani {

// The running program's path, links followed; empty when it is unknown. A
// program replaced by an upgrade while it runs is named " (deleted)" by the
// kernel: the path given is the one the new program has.
std::filesystem::path running_program();

// `folders` as paths, in order: a relative one taken from the executable's
// folder (links followed), and left out when that is unknown.
std::vector<std::filesystem::path> from_program_folder(const std::vector<std::string>& folders);

}  // namespace sorvani
