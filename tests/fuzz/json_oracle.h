#pragma once
// What the fuzz targets of the typed JSON reader compare it against: a plain
// RapidJSON parse of the same text into a small tree. Any text the reader
// takes must be JSON to it too, and the values read must be the tree's.
//
// The parse is in place on a copy: RapidJSON's own document, and its parse
// from a read-only text, push onto a stack whose first push is undefined
// behaviour in Debian's version.

#include <rapidjson/reader.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvani::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

struct Node {
  enum class Type { Null, Bool, Number, String, Object, List } type = Type::Null;
  bool boolean = false;
  std::string text;               // a string's value or a number's text
  std::vector<Node> items;        // a list's elements or an object's values
  std::vector<std::string> keys;  // an object's keys, beside its values

  // The first member named `key`, like a document's FindMember.
  const Node* member(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
  // A field of a record read from this node, as an object or a list.
  const Node* field(std::string_view key, std::size_t index) const {
    if (type == Type::Object) return member(key);
    if (type == Type::List && index < items.size()) return &items[index];
    return nullptr;
  }
  bool is_string(std::string_view value) const { return type == Type::String && text == value; }
};

class TreeBuilder {
 public:
  using Ch = char;
  TreeBuilder(Node& root, const rapidjson::InsituStringStream& stream) : stream_(stream) { open_.push_back(&root); }

  bool Null() { return put(Node{}); }
  bool Bool(bool b) {
    Node n;
    n.type = Node::Type::Bool;
    n.boolean = b;
    return put(std::move(n));
  }
  // RapidJSON reads a number from a copy of this stream and moves the stream
  // on after the call, so the number starts where the stream stands. (The
  // pointer it passes for a number parsed in place differs between versions.)
  bool RawNumber(const Ch*, rapidjson::SizeType length, bool) {
    return scalar(Node::Type::Number, stream_.src_, length);
  }
  bool String(const Ch* s, rapidjson::SizeType length, bool) { return scalar(Node::Type::String, s, length); }
  bool Key(const Ch* s, rapidjson::SizeType length, bool) {
    key_.assign(s, length);
    return true;
  }
  bool StartObject() { return open(Node::Type::Object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Node::Type::List); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  // Numbers only come as their text.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  bool scalar(Node::Type type, const Ch* s, rapidjson::SizeType length) {
    Node n;
    n.type = type;
    n.text.assign(s, length);
    return put(std::move(n));
  }
  // Where the next value goes: the root, a list's end or the member just named.
  Node& slot() {
    Node& parent = *open_.back();
    if (open_.size() == 1 && !root_set_) {
      root_set_ = true;
      return parent;
    }
    if (parent.type == Node::Type::Object) parent.keys.push_back(key_);
    return parent.items.emplace_back();
  }
  bool put(Node n) {
    slot() = std::move(n);
    return true;
  }
  bool open(Node::Type type) {
    Node& n = slot();
    n.type = type;
    open_.push_back(&n);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const rapidjson::InsituStringStream& stream_;
  std::vector<Node*> open_;
  std::string key_;
  bool root_set_ = false;
};

// Whether `text` is one JSON value to RapidJSON, validating its UTF-8, with
// numbers as their text; the value goes to `root`. Only for texts the reader
// took, which are nested no deeper than its limit.
inline bool parse_tree(std::string_view text, Node& root) {
  // In-place parsing stops at a NUL byte, which the reader never takes.
  std::string copy(text);
  rapidjson::InsituStringStream stream(copy.data());
  TreeBuilder builder(root, stream);
  rapidjson::Reader reader;
  constexpr unsigned kFlags =
      rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
  if (reader.Parse<kFlags>(stream, builder).IsError()) return false;
  return stream.Tell() == text.size();
}

}  // namespace sorvani::fuzz
