// libFuzzer target for the permission decisions file reader: any bytes either
// fail cleanly or give answers that are JSON to a plain RapidJSON parse, name
// only web origins, and encode to a text that reads back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json_oracle.h"
#include "util/permission_decisions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvani;
  using namespace sorvani::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decisions = decode_permission_decisions(text);
  if (!decisions) {
    check(!decisions.error_message().empty());
    return 0;
  }
  Node root;
  check(parse_tree(text, root));
  for (const auto& d : *decisions) check(is_web_origin(d.origin) && !d.kind.empty());
  const std::string encoded = encode_permission_decisions(*decisions);
  auto again = decode_permission_decisions(encoded);
  check(again && encode_permission_decisions(*again) == encoded);
  return 0;
}
