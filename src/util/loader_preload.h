#pragma once
// LD_PRELOAD as the launcher hands it to the program, and as the program hands
// it on: a list of libraries, each the dynamic loader searches before all the
// others a process loads.

#include <optional>
#include <string>
#include <string_view>

namespace sorvani {

// Whether LIBRARY is among the libraries of PRELOAD, which the loader splits at
// spaces and colons.
bool preload_names(std::string_view preload, std::string_view library);

// PRELOAD (null: unset) with LIBRARY after the user's own, which are there to
// take precedence; nothing when LIBRARY is in it already.
std::optional<std::string> preload_adding(const char* preload, std::string_view library);

// Whether GL here is Mesa's, given the folder of the kernel's driver reports
// (/proc/driver): it is unless NVIDIA's own driver is loaded, whose GL never
// loads Mesa.
bool gl_is_mesa(const std::string& driver_reports);

}  // namespace sorvani
