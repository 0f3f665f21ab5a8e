#pragma once
// Where the state file lives and how it reaches the disk.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/staged_file.h"

namespace sorvani::window_state {

// New content for `target`, written and flushed to disk in its folder (made
// first, with missing parents) without taking its place yet: replace(target)
// on the result does that, and until then the old file stays whole. Leftovers
// of earlier runs that died while saving are swept from the folder first.
Result<StagedFile> stage_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace sorvani::window_state
