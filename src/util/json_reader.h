#pragma once
// Typed reading of JSON text into plain records, with errors in the words of
// serde_json ("missing field `url` at line 4 column 3"), so that a broken
// document says exactly what is wrong and where.
//
// A record becomes readable through a field table, written once beside it:
//
//   template <>
//   struct sorvani::json::Layout<Point> {
//     static constexpr std::string_view name = "Point";
//     static constexpr Field<Point> fields[] = {
//         field<&Point::x>("x"),
//         field<&Point::y>("y"),
//     };
//   };
//
// The kind of each field follows from its member's type: std::string (a JSON
// string), bool, double (any JSON number), std::vector<T> (a JSON list),
// std::optional<T> (may be absent or null), another record, and
// Bytes (util/bytes.h), the byte kind (a list of integers 0 to 255, or a
// raw attachment, see Attachments).
//
// A record reads from a JSON object: keys matched exactly, keys that are not
// fields skipped with their whole value, each field at most once, every field
// that is not optional required. It also reads from a JSON list of exactly its
// field values in field order.
//
// The text is read in one pass over RapidJSON's event reader; no document tree
// is built. Positions count the line from 1 and give the column of the last
// byte looked at when the error was found.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/bytes.h"
#include "util/result.h"

namespace sorvani::json {

using Bytes = sorvani::Bytes;

// Byte arrays that travelled beside the JSON text instead of inside it. In the
// text each stands as {"__sorvani_bytes__": index}; only a byte-kind field
// takes one, and takes it over (the attachment is left empty).
using Attachments = std::vector<Bytes>;
inline constexpr std::string_view kAttachmentKey = "__sorvani_bytes__";

// The start of one JSON value as the reader meets it: a whole scalar, or the
// opening of an object or list whose content follows as further events.
struct Token {
  enum class Type { Null, Bool, Signed, Unsigned, Float, String, Object, List };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t signed_value = 0;  // only negative numbers are Signed
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
  std::string_view text;  // valid during the call only
};

class Reading;

// Receives the content of one object or list while it is being read.
class Frame {
 public:
  virtual ~Frame() = default;
  // A value where this frame expects one: a member's value or a list element.
  virtual bool value(Reading& reading, const Token& token) = 0;
  // An object's key; the value follows.
  virtual bool key(Reading& reading, std::string_view key) = 0;
  // The closing brace or bracket; the frame is dropped after it.
  virtual bool end(Reading& reading) = 0;
};

// The state of one reading: the frames open, the position, the first error.
// Codecs and frames report errors through it; each report returns false,
// which stops the reading.
class Reading {
 public:
  Reading(std::string_view text, Attachments* attachments);
  ~Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // Opens a frame for the object or list whose opening was just read.
  void push(std::unique_ptr<Frame> frame);
  // Passes over the value that starts with `token`, however deep it goes.
  void skip(const Token& token);
  // A byte-kind value: a list of integers 0 to 255, or an attachment.
  bool read_bytes(const Token& token, Bytes& out);
  bool check_attachment(const Token& index);
  bool take_attachment(std::uint64_t index, Bytes& out);

  bool invalid_type(const Token& found, std::string_view expected);
  bool invalid_value(const Token& found, std::string_view expected);
  bool invalid_length(std::size_t length, std::string_view expected);
  bool missing_field(std::string_view name);
  bool duplicate_field(std::string_view name);
  // Any other error; the position is added.
  bool fail(std::string message);
  // The same at a given byte offset of the text.
  bool fail_at(std::string message, std::size_t offset);

  // Runs the reader over the whole text, the root value going to `root`.
  Status run(std::unique_ptr<Frame> root);

  // The parts below are the event reader's way in.
  bool on_value(const Token& token);
  bool on_key(std::string_view key);
  bool on_end();
  struct Cursor;
  Cursor& cursor() { return *cursor_; }

 private:
  std::string at_position(std::string message, std::size_t offset) const;

  std::string_view text_;
  std::unique_ptr<Cursor> cursor_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t depth_ = 0;       // objects and lists open
  std::size_t skip_depth_ = 0;  // of those, the ones being skipped
  std::optional<std::string> error_;
  Attachments* attachments_;
  std::vector<bool> attachment_taken_;
};

// How one C++ type reads from a JSON value. `read` gets the value's first
// token: it stores a scalar at once, or pushes a frame for an object or list.
template <class T>
struct Codec;

template <class R>
struct Field {
  std::string_view name;
  bool (*read)(Reading&, const Token&, R&);
  bool optional;  // may be absent from the object form
};

// The field table of a record; specialize it for each readable record.
template <class R>
struct Layout;

template <class R>
concept Record = requires {
  { Layout<R>::name } -> std::convertible_to<std::string_view>;
  Layout<R>::fields;
};

namespace detail {
template <class>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using Record = R;
  using Type = M;
};
}  // namespace detail

// One row of a field table: the JSON key and the member it fills.
template <auto Member>
constexpr auto field(std::string_view name) {
  using R = typename detail::MemberOf<decltype(Member)>::Record;
  using M = typename detail::MemberOf<decltype(Member)>::Type;
  return Field<R>{
      name,
      [](Reading& reading, const Token& token, R& record) { return Codec<M>::read(reading, token, record.*Member); },
      Codec<M>::optional};
}

template <>
struct Codec<std::string> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, std::string& out) {
    if (token.type != Token::Type::String) return reading.invalid_type(token, "a string");
    out.assign(token.text);
    return true;
  }
};

template <>
struct Codec<bool> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, bool& out) {
    if (token.type != Token::Type::Bool) return reading.invalid_type(token, "a boolean");
    out = token.boolean;
    return true;
  }
};

template <>
struct Codec<double> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, double& out) {
    switch (token.type) {
      case Token::Type::Float: out = token.float_value; return true;
      case Token::Type::Unsigned: out = static_cast<double>(token.unsigned_value); return true;
      case Token::Type::Signed: out = static_cast<double>(token.signed_value); return true;
      default: return reading.invalid_type(token, "f64");
    }
  }
};

template <>
struct Codec<Bytes> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, Bytes& out) { return reading.read_bytes(token, out); }
};

template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool optional = true;
  static bool read(Reading& reading, const Token& token, std::optional<T>& out) {
    if (token.type == Token::Type::Null) {
      out.reset();
      return true;
    }
    return Codec<T>::read(reading, token, out.emplace());
  }
};

namespace detail {

template <class T>
class ListFrame final : public Frame {
 public:
  explicit ListFrame(std::vector<T>& out) : out_(out) {}
  bool value(Reading& reading, const Token& token) override {
    return Codec<T>::read(reading, token, out_.emplace_back());
  }
  bool key(Reading&, std::string_view) override { return true; }
  bool end(Reading&) override { return true; }

 private:
  std::vector<T>& out_;
};

template <class R>
inline constexpr std::size_t field_count = std::size(Layout<R>::fields);

template <class R>
std::string record_kind() {
  return std::string("struct ").append(Layout<R>::name);
}

// A record written as an object.
template <class R>
class RecordObjectFrame final : public Frame {
 public:
  explicit RecordObjectFrame(R& out) : out_(out) {}

  bool key(Reading& reading, std::string_view key) override {
    pending_ = kSkip;
    for (std::size_t i = 0; i < field_count<R>; ++i) {
      if (Layout<R>::fields[i].name != key) continue;
      if (seen_[i]) return reading.duplicate_field(key);
      seen_[i] = true;
      pending_ = i;
      break;
    }
    return true;
  }
  bool value(Reading& reading, const Token& token) override {
    if (pending_ == kSkip) {
      reading.skip(token);
      return true;
    }
    return Layout<R>::fields[pending_].read(reading, token, out_);
  }
  bool end(Reading& reading) override {
    for (std::size_t i = 0; i < field_count<R>; ++i) {
      const auto& f = Layout<R>::fields[i];
      if (!seen_[i] && !f.optional) return reading.missing_field(f.name);
    }
    return true;
  }

 private:
  static constexpr std::size_t kSkip = static_cast<std::size_t>(-1);
  R& out_;
  bool seen_[field_count<R>] = {};
  std::size_t pending_ = kSkip;
};

// A record written as the list of its field values.
template <class R>
class RecordListFrame final : public Frame {
 public:
  explicit RecordListFrame(R& out) : out_(out) {}

  bool value(Reading& reading, const Token& token) override {
    const std::size_t index = count_++;
    if (index < field_count<R>) return Layout<R>::fields[index].read(reading, token, out_);
    // Too many values: read on to the end to say how many there were.
    reading.skip(token);
    return true;
  }
  bool key(Reading&, std::string_view) override { return true; }
  bool end(Reading& reading) override {
    if (count_ == field_count<R>) return true;
    return reading.invalid_length(count_, record_kind<R>() + " with " + std::to_string(field_count<R>) + " elements");
  }

 private:
  R& out_;
  std::size_t count_ = 0;
};

// The value under one key of an object, every other key skipped.
template <class T>
class MemberFrame final : public Frame {
 public:
  MemberFrame(std::string_view wanted, std::optional<T>& out) : wanted_(wanted), out_(out) {}

  bool key(Reading& reading, std::string_view key) override {
    pending_ = key == wanted_;
    if (pending_ && out_) return reading.duplicate_field(key);
    return true;
  }
  bool value(Reading& reading, const Token& token) override {
    if (!pending_) {
      reading.skip(token);
      return true;
    }
    return Codec<T>::read(reading, token, out_.emplace());
  }
  bool end(Reading&) override { return true; }

 private:
  std::string_view wanted_;
  std::optional<T>& out_;
  bool pending_ = false;
};

// Holds the document's single value.
template <class T>
class RootFrame final : public Frame {
 public:
  explicit RootFrame(T& out) : out_(out) {}
  bool value(Reading& reading, const Token& token) override { return Codec<T>::read(reading, token, out_); }
  bool key(Reading&, std::string_view) override { return true; }
  bool end(Reading&) override { return true; }

 private:
  T& out_;
};

// A document whose value is looked into for one key only; any other value
// has no such key.
template <class T>
class MemberRootFrame final : public Frame {
 public:
  MemberRootFrame(std::string_view key, std::optional<T>& out) : key_(key), out_(out) {}
  bool value(Reading& reading, const Token& token) override {
    if (token.type == Token::Type::Object)
      reading.push(std::make_unique<MemberFrame<T>>(key_, out_));
    else
      reading.skip(token);
    return true;
  }
  bool key(Reading&, std::string_view) override { return true; }
  bool end(Reading&) override { return true; }

 private:
  std::string_view key_;
  std::optional<T>& out_;
};

}  // namespace detail

template <class T>
struct Codec<std::vector<T>> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, std::vector<T>& out) {
    if (token.type != Token::Type::List) return reading.invalid_type(token, "a sequence");
    out.clear();
    reading.push(std::make_unique<detail::ListFrame<T>>(out));
    return true;
  }
};

template <Record R>
struct Codec<R> {
  static constexpr bool optional = false;
  static bool read(Reading& reading, const Token& token, R& out) {
    if (token.type == Token::Type::Object) {
      reading.push(std::make_unique<detail::RecordObjectFrame<R>>(out));
      return true;
    }
    if (token.type == Token::Type::List) {
      reading.push(std::make_unique<detail::RecordListFrame<R>>(out));
      return true;
    }
    return reading.invalid_type(token, detail::record_kind<R>());
  }
};

// Reads the whole of `text` as one T.
template <class T>
Result<T> read(std::string_view text, Attachments* attachments = nullptr) {
  T value{};
  Reading reading(text, attachments);
  Status status = reading.run(std::make_unique<detail::RootFrame<T>>(value));
  if (!status) return status.error();
  return value;
}

// Reads the value under `key` of the object `text` as a T, skipping every
// other key. Empty when the key is absent or the document is no object.
template <class T>
Result<std::optional<T>> read_member(std::string_view text, std::string_view key, Attachments* attachments = nullptr) {
  std::optional<T> value;
  Reading reading(text, attachments);
  Status status = reading.run(std::make_unique<detail::MemberRootFrame<T>>(key, value));
  if (!status) return status.error();
  return value;
}

}  // namespace sorvani::json
