// The bridge's call framing under libFuzzer. The first byte says how the rest
// arrives: in pieces of 1 to 64 bytes, with the body's size told or not, under
// the real limits or small ones. Whatever the bytes, the framing ends in a
// complete call or a refusal, and a complete call accounts for every byte.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "shell/call_framing.h"

using sorvani::shell::CallFraming;
using sorvani::shell::FramingLimits;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t chunk = (mode & 0x3f) + 1;
  const bool size_known = (mode & 0x40) != 0;
  const FramingLimits limits = (mode & 0x80) != 0 ? FramingLimits{32, 300} : FramingLimits{};

  CallFraming framing(size_known ? std::optional<std::uint64_t>(body.size()) : std::nullopt, limits);
  std::string_view rest = body;
  while (!rest.empty() && framing.step() == CallFraming::Step::NeedMore) {
    auto room = framing.space(chunk);
    if (room.empty() || room.size() > chunk) std::abort();
    const std::size_t n = std::min(room.size(), rest.size());
    std::memcpy(room.data(), rest.data(), n);
    rest.remove_prefix(n);
    framing.received(n);
  }
  if (framing.step() == CallFraming::Step::NeedMore) framing.end();

  switch (framing.step()) {
    case CallFraming::Step::NeedMore: std::abort();
    case CallFraming::Step::Refused:
      if (framing.problem().empty() || !framing.space().empty()) std::abort();
      break;
    case CallFraming::Step::Complete: {
      if (!rest.empty()) std::abort();
      const auto call = framing.take();
      const auto first = body.find('\n');
      const auto second = body.find('\n', first + 1);
      std::size_t total = second + 1 + call.args_json.size();
      for (const auto& attachment : call.attachments) total += attachment.size();
      if (total != body.size()) std::abort();
      if (body.substr(second + 1, call.args_json.size()) != call.args_json) std::abort();
      break;
    }
  }
  return 0;
}
