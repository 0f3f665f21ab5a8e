#pragma once
// What a site's notification may put on the desktop. A page chooses the title
// and the body freely; the desktop shows a line or two of each, and reads
// control and direction characters as instructions. So both are cut to what a
// desktop shows, with an ellipsis, and cleaned of what could make them lie:
//
// - the title is one line: every control character goes, line breaks too;
// - the body keeps its line breaks (U+2028 and U+2029 become "\n") and loses
//   every other control character (C0, DEL, C1: NUL, tab, carriage return,
//   escape ...);
// - bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066
//   to U+2069), which reorder the text shown after them, are dropped;
// - bytes that are not UTF-8 become U+FFFD.
//
// Lengths count characters (code points) of the cleaned text; a cut never
// separates a character from the marks that follow it.

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvani {

inline constexpr std::size_t kNotificationTitleLimit = 100;
inline constexpr std::size_t kNotificationBodyLimit = 500;

std::string notification_title(std::string_view text);
std::string notification_body(std::string_view text);

// The text of either kind, cut at `limit` characters (at least 1, the
// ellipsis included).
std::string notification_text(std::string_view text, bool keep_line_breaks, std::size_t limit);

}  // namespace sorvani
