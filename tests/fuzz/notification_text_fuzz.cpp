// libFuzzer target for the cleaning of a site's notification texts: whatever
// a page sends, the title and the body come out as well-formed UTF-8 within
// their limits, with no control character (the body's line breaks aside) and
// no direction override or isolate, and cleaning them again changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/notification_text.h"
#include "util/utf8.h"

namespace {

// Code points of well-formed UTF-8.
std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool has_forbidden(std::string_view text, bool line_breaks_allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && !(c == '\n' && line_breaks_allowed)) return true;
    if (c == 0x7F) return true;
    // C1 controls: U+0080 to U+009F, as C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    // U+202A to U+202E (E2 80 AA to AE), U+2066 to U+2069 (E2 81 A6 to A9),
    // U+2028 and U+2029 (E2 80 A8, A9).
    if (c == 0xE2 && i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if (b1 == 0x80 && b2 >= 0xA8 && b2 <= 0xAE) return true;
      if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
    }
  }
  return false;
}

void check(std::string_view text, bool body) {
  const std::string out = body ? sorvani::notification_body(text) : sorvani::notification_title(text);
  const std::size_t limit = body ? sorvani::kNotificationBodyLimit : sorvani::kNotificationTitleLimit;
  if (!sorvani::is_valid_utf8(out)) __builtin_trap();
  if (count_code_points(out) > limit) __builtin_trap();
  if (has_forbidden(out, body)) __builtin_trap();
  const std::string again = body ? sorvani::notification_body(out) : sorvani::notification_title(out);
  if (again != out) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, false);
  check(text, true);
  // Small limits reach the cutting rules with short inputs.
  if (size > 0) {
    const std::size_t limit = data[0] % 8 + 1;
    const std::string cut = sorvani::notification_text(text.substr(1), size % 2 == 0, limit);
    if (!sorvani::is_valid_utf8(cut) || count_code_points(cut) > limit) __builtin_trap();
  }
  return 0;
}
