#pragma once
// The count of unread items a site shows: at the start of its page title, as
// mail and chat applications write it ("(3) Inbox", "[12] Team chat", "(99+)
// Mail"), or given through the Badging API.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvani {

// No dock shows more digits; a larger count from a page is no count.
inline constexpr std::uint32_t kUnreadMost = 99999;

// The count at the start of `title`, or none.
std::optional<std::uint32_t> unread_count_in_title(std::string_view title);

// A count a page gave as a number: a whole number from 0 to kUnreadMost, or none.
std::optional<std::uint32_t> unread_count_from_number(double value);

}  // namespace sorvani
