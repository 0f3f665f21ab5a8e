#include "util/json_reader.h"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/json_text.h"

namespace sorvani::json {

// RapidJSON's input stream over a private copy of the text, which it parses in
// place: strings and numbers are then read where they stand instead of being
// copied onto RapidJSON's own stack, whose first push is undefined behaviour
// in the version Debian ships. RapidJSON keeps a reference to the cursor, so
// the position seen from the handler is always the reader's own.
struct Reading::Cursor {
  using Ch = char;

  explicit Cursor(std::string_view text)
      : copy(with_slack(text)), begin(copy.data()), pos(begin), end(begin + text.size()), out(begin) {}

  // Checking UTF-8 copies each byte it takes, also the '\0' that stands for
  // the end: a sequence cut short there writes up to 3 bytes past the text.
  static std::string with_slack(std::string_view text) {
    std::string copy;
    copy.reserve(text.size() + 4);
    copy.append(text).append(4, '\0');
    return copy;
  }

  std::string copy;
  char* begin;
  char* pos;
  char* end;
  char* out;  // where in-place decoding writes; never ahead of pos

  // RapidJSON takes '\0' for the end of the text; a NUL byte inside it is
  // caught after the parse.
  Ch Peek() const { return pos == end ? '\0' : *pos; }
  Ch Take() { return pos == end ? '\0' : *pos++; }
  std::size_t Tell() const { return static_cast<std::size_t>(pos - begin); }

  Ch* PutBegin() { return out = pos; }
  void Put(Ch c) { *out++ = c; }
  void Flush() {}
  std::size_t PutEnd(Ch* from) { return static_cast<std::size_t>(out - from); }
};

namespace {

// Deeper nesting is refused rather than followed; the same limit serde_json has.
constexpr std::size_t kMaxDepth = 128;

// Numbers come as their text and are converted here: RapidJSON's own
// full-precision conversion overflows on long mantissas with tiny exponents.
constexpr unsigned kParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_value(char c) {
  return is_digit(c) || c == '-' || c == '"' || c == '[' || c == '{' || c == 't' || c == 'f' || c == 'n';
}

// A text as Rust's debug form shows it, quotes included.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (const char* escape = common_escape(c)) {
      out += escape;
      continue;
    }
    switch (c) {
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// Shortest form that reads back the same, always with a fraction or exponent.
std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, ec == std::errc() ? end : buf);
  if (auto plus = out.find("e+"); plus != std::string::npos) out.erase(plus + 1, 1);
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

std::string describe(const Token& token) {
  switch (token.type) {
    case Token::Type::Null: return "null";
    case Token::Type::Bool: return token.boolean ? "boolean `true`" : "boolean `false`";
    case Token::Type::Signed: return "integer `" + std::to_string(token.signed_value) + "`";
    case Token::Type::Unsigned: return "integer `" + std::to_string(token.unsigned_value) + "`";
    case Token::Type::Float: return "floating point `" + float_text(token.float_value) + "`";
    case Token::Type::String: return "string " + quoted(token.text);
    case Token::Type::Object: return "map";
    case Token::Type::List: return "sequence";
  }
  return "value";
}

Token object_token() {
  Token t;
  t.type = Token::Type::Object;
  return t;
}

// The plain integer 0 to 255 at `p` (no sign, fraction, exponent or leading
// zero): its value and length. False for anything else.
bool plain_byte(const char* p, const char* end, unsigned& value, std::size_t& length) {
  if constexpr (std::endian::native == std::endian::little) {
    if (end - p >= 4) {
      // Four bytes at once: after the XOR a digit byte holds 0 to 9; `flags`
      // marks the bytes that are no digit, and the lowest one ends the number.
      std::uint32_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint32_t digits = word ^ 0x30303030u;
      const std::uint32_t flags = (digits | (digits + 0x06060606u)) & 0xF0F0F0F0u;
      if (flags == 0) return false;  // four digits or more
      length = static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      if (length == 0 || (length > 1 && (digits & 0xFFu) == 0)) return false;
      const std::uint32_t aligned = digits << (8 * (4 - length));  // last digit in the top byte
      value = ((aligned >> 8) & 0xFFu) * 100 + ((aligned >> 16) & 0xFFu) * 10 + (aligned >> 24);
      const char next = p[length];
      return value <= 255 && next != '.' && next != 'e' && next != 'E';
    }
  }
  length = 0;
  value = 0;
  while (length < 4 && p + length != end && is_digit(p[length]))
    value = value * 10 + static_cast<unsigned>(p[length++] - '0');
  if (length == 0 || length == 4 || (length > 1 && p[0] == '0') || value > 255) return false;
  const char* after = p + length;
  return after == end || (*after != '.' && *after != 'e' && *after != 'E');
}

// How many bytes of [p, end) are `c`, eight at a time.
std::size_t count_bytes(const char* p, const char* end, char c) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
  std::size_t count = 0;
  while (end - p >= 8) {
    // Up to 255 words add into per-byte counters before they are summed.
    std::uint64_t counters = 0;
    for (int word = 0; word < 255 && end - p >= 8; ++word, p += 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p, sizeof chunk);
      const std::uint64_t x = chunk ^ pattern;  // zero bytes where c is
      const std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;
      counters += (~nonzero >> 7) & 0x0101010101010101ull;
    }
    // Pairs of counters into 16-bit lanes first: the sum of all eight can pass 255.
    const std::uint64_t pairs = (counters & 0x00FF00FF00FF00FFull) + ((counters >> 8) & 0x00FF00FF00FF00FFull);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; p != end; ++p) count += *p == c;
  return count;
}

// Reads on from just after the '[' of a byte list while the elements are plain
// integers 0 to 255, straight into `out`. It stops where the event reader can
// go on as if nothing had been read: at the start of an element, or before the
// closing ']'. Anything unusual (a sign, a fraction, a bad separator, the end
// of the text) is left to the event reader, which then reports it.
void scan_plain_bytes(Reading::Cursor& cursor, Bytes& out) {
  const char* const end = cursor.end;
  auto skip_space = [end](const char* p) {
    while (p != end && is_space(*p)) ++p;
    return p;
  };
  const char* p = skip_space(cursor.pos);
  const void* close = std::memchr(p, ']', static_cast<std::size_t>(end - p));
  if (close == nullptr) return;  // cut short: the reader will say so

  // One allocation of the final size: up to the first ']' a list of plain
  // numbers has one element more than commas, so the writes below stay inside.
  const std::size_t start = out.size();
  out.resize(start + count_bytes(p, static_cast<const char*>(close), ',') + 1);
  std::uint8_t* dst = out.data() + start;
  std::uint8_t* const limit = out.data() + out.size();

  const char* resume = p;
  unsigned value = 0;
  std::size_t length = 0;
  while (dst != limit && plain_byte(p, end, value, length)) {
    const char* after = p + length;
    // What JSON.stringify writes: no spaces.
    if (end - after >= 2 && after[0] == ',' && is_digit(after[1])) {
      *dst++ = static_cast<std::uint8_t>(value);
      resume = p = after + 1;
      continue;
    }
    after = skip_space(after);
    if (after == end) break;
    if (*after == ']') {
      *dst++ = static_cast<std::uint8_t>(value);
      resume = after;
      break;
    }
    if (*after != ',') break;
    const char* next = skip_space(after + 1);
    if (next == end || !starts_value(*next)) break;
    *dst++ = static_cast<std::uint8_t>(value);
    resume = p = next;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  cursor.pos += resume - cursor.pos;
}

// A byte list's elements that the fast scan left to the event reader.
class ByteListFrame final : public Frame {
 public:
  explicit ByteListFrame(Bytes& out) : out_(out) {}
  bool value(Reading& reading, const Token& token) override {
    if (token.type == Token::Type::Unsigned) {
      if (token.unsigned_value > 255) return reading.invalid_value(token, "u8");
      out_.push_back(static_cast<std::uint8_t>(token.unsigned_value));
      return true;
    }
    if (token.type == Token::Type::Signed) return reading.invalid_value(token, "u8");
    return reading.invalid_type(token, "u8");
  }
  bool key(Reading&, std::string_view) override { return true; }
  bool end(Reading&) override { return true; }

 private:
  Bytes& out_;
};

// {"__sorvani_bytes__": index} standing for an attachment.
class AttachmentFrame final : public Frame {
 public:
  explicit AttachmentFrame(Bytes& out) : out_(out) {}
  bool key(Reading& reading, std::string_view key) override {
    if (key != kAttachmentKey || index_) return reading.invalid_type(object_token(), "a sequence");
    return true;
  }
  bool value(Reading& reading, const Token& token) override {
    if (token.type == Token::Type::Unsigned) {
      index_ = token.unsigned_value;
      return reading.check_attachment(token);
    }
    if (token.type == Token::Type::Signed) return reading.invalid_value(token, "an attachment index");
    return reading.invalid_type(token, "an attachment index");
  }
  bool end(Reading& reading) override {
    if (!index_) return reading.invalid_type(object_token(), "a sequence");
    return reading.take_attachment(*index_, out_);
  }

 private:
  Bytes& out_;
  std::optional<std::uint64_t> index_;
};

// Whether a number whose double is out of range is too large rather than too
// small: the sign of its decimal magnitude, which is far from zero by then.
bool too_large(std::string_view text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  while (i < text.size() && text[i] == '0') ++i;
  long long magnitude = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++magnitude;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (magnitude == 0) {
      while (i < text.size() && text[i] == '0') --magnitude, ++i;
      if (i == text.size() || !is_digit(text[i])) return false;  // all zeros
    }
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  long long exponent = 0;
  if (i < text.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    // Saturates: any exponent this large decides the outcome alone.
    for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// The token for a number's text, which the reader has checked is JSON: an
// integer that fits 64 bits stays one (negative ones Signed), anything else is
// a double. False when the double would be infinite; a value too small for a
// double is zero.
bool number_token(std::string_view text, Token& token) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text[0] == '-') {
      std::int64_t value = 0;
      if (auto [at, ec] = std::from_chars(begin, end, value); ec == std::errc() && at == end) {
        // "-0" is the integer 0.
        token.type = value < 0 ? Token::Type::Signed : Token::Type::Unsigned;
        token.signed_value = value;
        token.unsigned_value = 0;
        return true;
      }
    } else {
      std::uint64_t value = 0;
      if (auto [at, ec] = std::from_chars(begin, end, value); ec == std::errc() && at == end) {
        token.type = Token::Type::Unsigned;
        token.unsigned_value = value;
        return true;
      }
    }
    // Past 64 bits: a double, as any other number.
  }
  double value = 0;
  const auto [at, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    if (too_large(text)) return false;
    value = text[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || at != end || !std::isfinite(value)) {
    return false;
  }
  token.type = Token::Type::Float;
  token.float_value = value;
  return true;
}

// RapidJSON's events, turned into tokens for the open frame.
class EventHandler {
 public:
  using Ch = char;
  explicit EventHandler(Reading& reading) : reading_(reading) {}

  bool Null() { return reading_.on_value(Token{}); }
  bool Bool(bool b) {
    Token t;
    t.type = Token::Type::Bool;
    t.boolean = b;
    return reading_.on_value(t);
  }
  // The number is the `n` bytes just read; the pointer RapidJSON passes for
  // a number parsed in place is its end in some versions, its start in others.
  bool RawNumber(const Ch*, rapidjson::SizeType n, bool) {
    const Reading::Cursor& cursor = reading_.cursor();
    Token t;
    if (!number_token(std::string_view(cursor.pos - n, n), t)) {
      // Where the number starts, as the reader reports its own range errors.
      return reading_.fail_at("number out of range", cursor.Tell() - n);
    }
    return reading_.on_value(t);
  }
  // Only RawNumber is called for numbers.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool String(const Ch* s, rapidjson::SizeType n, bool) {
    Token t;
    t.type = Token::Type::String;
    t.text = std::string_view(s, n);
    return reading_.on_value(t);
  }
  bool StartObject() {
    Token t;
    t.type = Token::Type::Object;
    return reading_.on_value(t);
  }
  bool Key(const Ch* s, rapidjson::SizeType n, bool) { return reading_.on_key(std::string_view(s, n)); }
  bool EndObject(rapidjson::SizeType) { return reading_.on_end(); }
  bool StartArray() {
    Token t;
    t.type = Token::Type::List;
    return reading_.on_value(t);
  }
  bool EndArray(rapidjson::SizeType) { return reading_.on_end(); }

 private:
  Reading& reading_;
};

std::string syntax_error(rapidjson::ParseErrorCode code, std::string_view text, std::size_t offset) {
  const bool eof = offset >= text.size();
  const char here = eof ? '\0' : text[offset];
  auto after_comma = [&] {
    std::size_t i = offset;
    while (i > 0 && is_space(text[i - 1])) --i;
    return i > 0 && text[i - 1] == ',';
  };
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
    case rapidjson::kParseErrorValueInvalid:
      if (eof) return "EOF while parsing a value";
      if (here == ']' && after_comma()) return "trailing comma";
      return "expected value";
    case rapidjson::kParseErrorDocumentRootNotSingular: return "trailing characters";
    case rapidjson::kParseErrorObjectMissName:
      if (eof) return "EOF while parsing an object";
      if (here == '}' && after_comma()) return "trailing comma";
      return "key must be a string";
    case rapidjson::kParseErrorObjectMissColon: return eof ? "EOF while parsing an object" : "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return eof ? "EOF while parsing an object" : "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return eof ? "EOF while parsing a list" : "expected `,` or `]`";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return eof ? "EOF while parsing a string" : "control character (\\u0000-\\u001F) found while parsing a string";
    case rapidjson::kParseErrorStringEscapeInvalid:
      if (!eof && static_cast<unsigned char>(here) < 0x20)
        return "control character (\\u0000-\\u001F) found while parsing a string";
      return eof ? "EOF while parsing a string" : "invalid escape";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "invalid escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "lone leading surrogate in hex escape";
    case rapidjson::kParseErrorStringInvalidEncoding: return "invalid unicode code point";
    case rapidjson::kParseErrorNumberTooBig: return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent: return eof ? "EOF while parsing a value" : "invalid number";
    default: return "syntax error";
  }
}

}  // namespace

Reading::Reading(std::string_view text, Attachments* attachments)
    : text_(text), cursor_(std::make_unique<Cursor>(text)), attachments_(attachments) {}

Reading::~Reading() = default;

void Reading::push(std::unique_ptr<Frame> frame) { frames_.push_back(std::move(frame)); }

void Reading::skip(const Token& token) {
  if (token.type == Token::Type::Object || token.type == Token::Type::List) skip_depth_ = 1;
}

bool Reading::read_bytes(const Token& token, Bytes& out) {
  if (token.type == Token::Type::List) {
    out.clear();
    push(std::make_unique<ByteListFrame>(out));
    scan_plain_bytes(*cursor_, out);
    return true;
  }
  if (token.type == Token::Type::Object) {
    push(std::make_unique<AttachmentFrame>(out));
    return true;
  }
  return invalid_type(token, "a sequence");
}

bool Reading::check_attachment(const Token& index) {
  const std::size_t count = attachments_ ? attachments_->size() : 0;
  if (index.unsigned_value >= count)
    return invalid_value(index, "an attachment index (the call has " + std::to_string(count) + " attachments)");
  return true;
}

bool Reading::take_attachment(std::uint64_t index, Bytes& out) {
  attachment_taken_.resize(attachments_->size());
  if (attachment_taken_[index]) return fail("attachment " + std::to_string(index) + " is used twice");
  attachment_taken_[index] = true;
  out = std::move((*attachments_)[index]);
  (*attachments_)[index].clear();
  return true;
}

bool Reading::invalid_type(const Token& found, std::string_view expected) {
  return fail("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

bool Reading::invalid_value(const Token& found, std::string_view expected) {
  return fail("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

bool Reading::invalid_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

bool Reading::missing_field(std::string_view name) { return fail("missing field `" + std::string(name) + "`"); }

bool Reading::duplicate_field(std::string_view name) { return fail("duplicate field `" + std::string(name) + "`"); }

bool Reading::fail_at(std::string message, std::size_t offset) {
  if (!error_) error_ = at_position(std::move(message), offset);
  return false;
}

bool Reading::fail(std::string message) {
  // Every event comes after the reader took the value's last byte (or the
  // opening bracket), so that byte is where the problem shows.
  const std::size_t consumed = cursor_->Tell();
  if (!error_) error_ = at_position(std::move(message), consumed == 0 ? 0 : consumed - 1);
  return false;
}

std::string Reading::at_position(std::string message, std::size_t offset) const {
  const std::size_t limit = std::min(offset, text_.size());
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + limit, '\n'));
  const std::size_t last_newline = text_.rfind('\n', limit == 0 ? 0 : limit - 1);
  const std::size_t line_start = (last_newline == std::string_view::npos || limit == 0) ? 0 : last_newline + 1;
  const std::size_t column = offset - line_start + 1;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool Reading::on_value(const Token& token) {
  const bool opens = token.type == Token::Type::Object || token.type == Token::Type::List;
  if (opens && ++depth_ > kMaxDepth) return fail("recursion limit exceeded");
  if (skip_depth_ > 0) {
    if (opens) ++skip_depth_;
    return true;
  }
  return frames_.back()->value(*this, token);
}

bool Reading::on_key(std::string_view key) {
  if (skip_depth_ > 0) return true;
  return frames_.back()->key(*this, key);
}

bool Reading::on_end() {
  --depth_;
  if (skip_depth_ > 0) {
    --skip_depth_;
    return true;
  }
  const bool ok = frames_.back()->end(*this);
  frames_.pop_back();
  return ok;
}

Status Reading::run(std::unique_ptr<Frame> root) {
  push(std::move(root));
  EventHandler handler(*this);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(*cursor_, handler);
  if (result.IsError()) {
    if (error_) return make_error(*error_);
    return make_error(at_position(syntax_error(result.Code(), text_, result.Offset()), result.Offset()));
  }
  // The reader stopped at a NUL byte it took for the end.
  if (cursor_->pos != cursor_->end) return make_error(at_position("trailing characters", cursor_->Tell()));
  return ok_status();
}

}  // namespace sorvani::json
