// libFuzzer target for the window-state file decoder: any bytes either fail
// cleanly or give a table whose encoding decodes back to the same encoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "window_state/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvani::window_state;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = decode_state_table(bytes);
  if (!table) return 0;
  // Compared as bytes, since a NaN size never equals itself.
  const std::string encoded = encode_state_table(*table);
  auto again = decode_state_table(encoded);
  if (!again || encode_state_table(*again) != encoded) __builtin_trap();
  return 0;
}
