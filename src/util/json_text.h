#pragma once

#include <string>
#include <string_view>

namespace sorvani {

// `text` as a double-quoted JSON string, which is also a JavaScript string
// literal: quotes, backslashes, control characters and the two line separators
// U+2028 and U+2029 are escaped; everything else (UTF-8 included) stays as it is.
std::string json_string_literal(std::string_view text);

// The escape every quoting form here shares (quote, backslash, newline,
// return, tab), or null for other bytes.
const char* common_escape(unsigned char c);

}  // namespace sorvani
