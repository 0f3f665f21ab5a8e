// libFuzzer target for the typed JSON reader as the host commands use it: the
// "params" member of a call's arguments, read into each command's record. The
// first byte says how many attachments travel with the call (0 to 3); the
// rest is the JSON text. A text the reader takes must be JSON to a plain
// RapidJSON parse, and what it read must match that parse.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/invoke/command_params.h"
#include "json_oracle.h"

namespace {

using namespace sorvani;
using namespace sorvani::fuzz;

// Attachment i holds i + 1 bytes of value i.
json::Attachments make_attachments(unsigned count) {
  json::Attachments attachments;
  for (unsigned i = 0; i < count; ++i) attachments.push_back(json::Bytes(i + 1, static_cast<std::uint8_t>(i)));
  return attachments;
}

// A byte field read from `value`: its list of numbers, or the attachment it names.
void check_bytes(const Node* value, const json::Bytes& bytes, unsigned attachment_count) {
  check(value != nullptr);
  if (value->type == Node::Type::List) {
    check(value->items.size() == bytes.size());
    // Integers only ("-0" counts as 0).
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::string& number = value->items[i].text;
      std::int64_t parsed = -1;
      const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
      check(value->items[i].type == Node::Type::Number && ec == std::errc() && end == number.data() + number.size());
      check(parsed == bytes[i]);
    }
    return;
  }
  check(value->type == Node::Type::Object && value->items.size() == 1);
  const Node& index = value->items[0];
  check(index.type == Node::Type::Number);
  const unsigned long n = std::stoul(index.text);
  check(n < attachment_count && bytes == json::Bytes(n + 1, static_cast<std::uint8_t>(n)));
}

// The record under "params" of the text the reader took.
const Node* params_of(std::string_view text, Node& root) {
  check(parse_tree(text, root));
  return root.type == Node::Type::Object ? root.member("params") : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned attachment_count = data[0] % 4;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  {
    json::Attachments attachments = make_attachments(attachment_count);
    auto read = json::read_member<invoke::DownloadFileParams>(text, "params", &attachments);
    if (read) {
      Node root;
      const Node* params = params_of(text, root);
      check((params != nullptr) == read->has_value());
      if (params) {
        const Node* url = params->field("url", 0);
        const Node* filename = params->field("filename", 1);
        check(url && url->is_string((*read)->url) && filename && filename->is_string((*read)->filename));
      }
    }
  }
  {
    json::Attachments attachments = make_attachments(attachment_count);
    auto read = json::read_member<invoke::BinaryDownloadParams>(text, "params", &attachments);
    if (read) {
      Node root;
      const Node* params = params_of(text, root);
      check((params != nullptr) == read->has_value());
      if (params) {
        const Node* filename = params->field("filename", 0);
        check(filename && filename->is_string((*read)->filename));
        check_bytes(params->field("binary", 1), (*read)->binary, attachment_count);
      }
    }
  }
  return 0;
}
