/*
 * Turns the table of saved window states into one string of bytes and back. The encoder and the
 * decoder walk the same fields in the same order, so a change to one needs the same change in the
 * other and in kFieldBytes. The integer readers index without checking the length; the decoder
 * checks what is left before it calls them. Nothing here touches a file or takes a lock, so a
 * caller that shares a table must guard it.
 */
#include "window_state/state_file.h"

#include <bit>
#include <cstddef>

namespace sorvani::window_state {

namespace {

// Bytes of an entry after its label.
constexpr std::size_t kFieldBytes = 8 + 8 + 4 + 4 + 4;

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t get_u64(std::string_view bytes, std::size_t at) {
  std::uint64_t v = 0;
  // Starts from the last byte, so that each shift moves it higher: the bytes 02 01 followed by six
  // zeros give 0x0102. Without the unsigned cast, a byte such as 0xff could be sign-extended and
  // spoil the bits above it.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      // ED 9F BF is U+D7FF, the last code point before the surrogates.
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      // F4 8F BF BF is U+10FFFF; a higher second byte would pass the end of Unicode.
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xbf) return false;
    }
    i += length;
  }
  return true;
}

Result<bool> get_bool(std::string_view bytes, std::size_t at) {
  switch (bytes[at]) {
    case 0: return false;
    case 1: return true;
    default: return make_error("window-state file has a flag byte that is neither 0 nor 1");
  }
}

}  // namespace

std::string encode_state_table(const StateTable& table) {
  std::string out;
  put_u64(out, table.size());
  for (const auto& [label, state] : table) {
    put_u64(out, label.size());
    out += label;
    // The bits are copied rather than formatted, so a size comes back exactly as it was.
    put_u64(out, std::bit_cast<std::uint64_t>(state.width));
    put_u64(out, std::bit_cast<std::uint64_t>(state.height));
    put_u32(out, static_cast<std::uint32_t>(state.x));
    put_u32(out, static_cast<std::uint32_t>(state.y));
    out.push_back(state.maximized ? 1 : 0);
    out.push_back(state.visible ? 1 : 0);
    out.push_back(state.decorated ? 1 : 0);
    out.push_back(state.fullscreen ? 1 : 0);
  }
  return out;
}

Result<StateTable> decode_state_table(std::string_view bytes) {
  const auto cut_short = [] { return make_error("window-state file ends inside an entry"); };
  if (bytes.size() < 8) return cut_short();
  const std::uint64_t count = get_u64(bytes, 0);
  std::size_t at = 8;
  StateTable table;
  // Every entry needs bytes, so a huge count in a short file stops early.
  for (std::uint64_t n = 0; n < count; ++n) {
    if (bytes.size() - at < 8) return cut_short();
    const std::uint64_t label_length = get_u64(bytes, at);
    at += 8;
    // The first test keeps the subtraction in the second from wrapping on a huge length. The label
    // "main" needs 4 + 28 = 32 bytes here; with 31 left the entry is refused.
    if (label_length > bytes.size() - at || bytes.size() - at - label_length < kFieldBytes) return cut_short();
    const std::string_view label = bytes.substr(at, label_length);
    if (!is_utf8(label)) return make_error("window-state file has a label that is not UTF-8");
    at += label_length;

    SavedWindowState state;
    state.width = std::bit_cast<double>(get_u64(bytes, at));
    state.height = std::bit_cast<double>(get_u64(bytes, at + 8));
    state.x = static_cast<std::int32_t>(get_u32(bytes, at + 16));
    state.y = static_cast<std::int32_t>(get_u32(bytes, at + 20));
    // Must follow the order in which the encoder pushes the flags, at offsets 24 to 27 after the
    // label.
    bool* const flags[] = {&state.maximized, &state.visible, &state.decorated, &state.fullscreen};
    for (std::size_t k = 0; k < 4; ++k) {
      auto flag = get_bool(bytes, at + 24 + k);
      if (!flag) return flag.error();
      *flags[k] = *flag;
    }
    at += kFieldBytes;
    table.insert_or_assign(std::string(label), state);
  }
  return table;
}

}  // namespace sorvani::window_state
