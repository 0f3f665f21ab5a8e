// libFuzzer target for the readers of the two configuration documents
// (mivo.json and host_settings.json). The first byte picks which document the
// rest stands for; the other one is the real one. A document read must be
// JSON to a plain RapidJSON parse; a failure must say which document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/config/app_documents.h"
#include "json_oracle.h"

namespace {

constexpr std::string_view kMivo = R"({"windows": [{"url": "https://github.com/login", "transparent": true,
  "fullscreen": false, "width": 1200, "height": 780, "resizable": true, "url_type": "web"}],
  "user_agent": {"macos": "m", "linux": "l", "windows": "w"}, "menu": {"macos": true, "linux": false,
  "windows": true}, "system_tray": {"macos": true, "linux": false, "windows": true}, "inject": []})";

constexpr std::string_view kHostSettings = R"({"product_name": "Sorvani", "identifier": "com.mivo.sorvani"})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvani;
  using namespace sorvani::fuzz;
  if (size == 0) return 0;
  const bool host_settings = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto documents = host_settings ? read_app_documents(kMivo, text) : read_app_documents(text, kHostSettings);
  if (documents) {
    Node root;
    check(parse_tree(text, root));
    check(root.type == Node::Type::Object || root.type == Node::Type::List);
    if (host_settings) {
      const Node* name = root.field("product_name", 0);
      const auto& read = documents->second.product_name;
      check(read ? name != nullptr && name->is_string(*read) : name == nullptr || name->type == Node::Type::Null);
    } else {
      const Node* windows = root.field("windows", 0);
      check(windows && windows->type == Node::Type::List && windows->items.size() == documents->first.windows.size());
    }
  } else {
    const std::string prefix = host_settings ? "Failed to parse host settings: " : "Failed to parse mivo config: ";
    check(documents.error_message().starts_with(prefix));
  }
  return 0;
}
