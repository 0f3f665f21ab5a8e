#include "util/utf8.h"

#include <cstddef>

namespace sorvani {
namespace {

struct Sequence {
  std::size_t length;  // of the sequence, or of the broken part to replace
  bool valid;
};

// The sequence that starts at `at`.
Sequence sequence_at(std::string_view bytes, std::size_t at) {
  const auto c = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c < 0x80) {
    length = 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  }
  std::size_t good = length == 0 ? 0 : 1;
  while (good < length && at + good < bytes.size()) {
    const auto next = static_cast<unsigned char>(bytes[at + good]);
    if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF)) break;
    ++good;
  }
  if (length != 0 && good == length) return {length, true};
  return {good == 0 ? 1 : good, false};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = sequence_at(text, i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.valid)
      out.append(bytes.substr(i, sequence.length));
    else
      out += "\xEF\xBF\xBD";
    i += sequence.length;
  }
  return out;
}

}  // namespace sorvani
