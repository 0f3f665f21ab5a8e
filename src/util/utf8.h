#pragma once
// Checking and repairing UTF-8 text that comes from outside (environment
// variables, file names).

#include <string>
#include <string_view>

namespace sorvani {

// True when `text` is well-formed UTF-8: no overlong forms, surrogates,
// values past U+10FFFF or cut-short sequences.
bool is_valid_utf8(std::string_view text);

// `bytes` as well-formed UTF-8, each broken sequence replaced by U+FFFD (one
// per maximal broken part, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

}  // namespace sorvani
