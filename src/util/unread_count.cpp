#include "util/unread_count.h"

#include <cmath>

namespace sorvani {

std::optional<std::uint32_t> unread_count_in_title(std::string_view title) {
  std::size_t at = title.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  const char open = title[at];
  if (open != '(' && open != '[') return std::nullopt;
  const char close = open == '(' ? ')' : ']';
  ++at;
  std::uint64_t count = 0;
  std::size_t digits = 0;
  for (; at < title.size() && title[at] >= '0' && title[at] <= '9'; ++at, ++digits) {
    count = count * 10 + static_cast<std::uint64_t>(title[at] - '0');
    if (count > kUnreadMost) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  if (at < title.size() && title[at] == '+') ++at;  // "(99+)": at least that many
  if (at >= title.size() || title[at] != close) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

std::optional<std::uint32_t> unread_count_from_number(double value) {
  if (!std::isfinite(value) || value < 0 || value > kUnreadMost || std::floor(value) != value) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace sorvani
