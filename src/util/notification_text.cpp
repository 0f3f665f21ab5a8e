/*
 * Cleans and shortens text by working on code points instead of bytes. notification_text() first
 * makes the input valid UTF-8, which decode() relies on, then filters code points into a vector,
 * cuts that if it is too long, and encodes the result again. The title and body functions differ
 * only in the limit and in whether line breaks survive.
 */
#include "util/notification_text.h"

#include <algorithm>
#include <vector>

#include "util/utf8.h"

namespace sorvani {
namespace {

constexpr char32_t kEllipsis = U'\u2026';

// The code point at `at` of well-formed UTF-8; `at` moves past it.
char32_t decode(std::string_view text, std::size_t& at) {
  // Goes through unsigned char, since a negative char would widen to a huge char32_t.
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  const char32_t first = byte(at);
  if (first < 0x80) {
    at += 1;
    return first;
  }
  if (first < 0xE0) {
    // Bytes C3 A9: 0x03 << 6 is 0xC0, and with 0x29 that makes U+00E9.
    const char32_t c = ((first & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    at += 2;
    return c;
  }
  if (first < 0xF0) {
    const char32_t c = ((first & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    at += 3;
    return c;
  }
  const char32_t c =
      ((first & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
  at += 4;
  return c;
}

void encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Includes "\n", so callers that want line breaks must test is_line_break() first, as
// notification_text() does.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool is_line_break(char32_t c) { return c == U'\n' || c == 0x2028 || c == 0x2029; }

// Code points that belong to the character before them: combining marks,
// joiners, variation selectors, emoji modifiers and tags.
bool extends_previous(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x0900 && c <= 0x0903) ||
         (c >= 0x093A && c <= 0x094F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C ||
         c == 0x200D || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_blank(char32_t c) { return c == U' ' || c == U'\n' || c == 0x3000 || c == 0x00A0; }

}  // namespace

std::string notification_text(std::string_view text, bool keep_line_breaks, std::size_t limit) {
  // A limit of 0 would make limit - 1 below wrap around.
  if (limit == 0) limit = 1;
  // decode() reads continuation bytes without checking bounds, so nothing but valid UTF-8 may
  // reach it.
  const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  std::vector<char32_t> kept;
  kept.reserve(std::min(valid.size(), limit + 1));
  // One more than the limit is enough to know the text must be cut.
  for (std::size_t at = 0; at < valid.size() && kept.size() <= limit;) {
    const char32_t c = decode(valid, at);
    if (is_line_break(c)) {
      if (keep_line_breaks) kept.push_back(U'\n');
    } else if (!is_control(c) && !is_bidi_control(c)) {
      kept.push_back(c);
    }
  }
  if (kept.size() > limit) {
    // `kept` holds limit + 1 entries here, so kept[end] exists. With limit 6, "abcd efgh" is kept
    // as "abcd ef"; end starts at 5, steps back over the blank to 4, and the result is "abcd" plus
    // the ellipsis, five code points.
    std::size_t end = limit - 1;  // room for the ellipsis
    // Not between a character and its marks, nor inside a joined sequence,
    // nor after a blank.
    while (end > 0 && (extends_previous(kept[end]) || kept[end - 1] == 0x200D)) --end;
    while (end > 0 && is_blank(kept[end - 1])) --end;
    // When everything before the cut is blank or joined, end reaches 0 and the ellipsis stands
    // alone.
    kept.resize(end);
    kept.push_back(kEllipsis);
  }
  std::string out;
  out.reserve(kept.size());
  for (const char32_t c : kept) encode(out, c);
  return out;
}

std::string notification_title(std::string_view text) {
  return notification_text(text, false, kNotificationTitleLimit);
}

std::string notification_body(std::string_view text) { return notification_text(text, true, kNotificationBodyLimit); }

}  // namespace sorvani
