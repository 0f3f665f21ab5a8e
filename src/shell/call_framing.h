#pragma once
// How a page's call is framed on the bridge: the command name (URI-encoded),
// "\n", the byte lengths of the argument JSON and of each attachment separated
// by ",", "\n", then the JSON text and the attachments back to back.
//
// The lengths come from the page, so they are claims, not facts. Bytes are
// taken as they arrive and written straight into the buffers they end up in;
// a buffer grows with what has come, never to a declared size ahead of the
// bytes, unless the body's size is known and matches what the head declares.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"

namespace sorvani::shell {

struct FramingLimits {
  std::size_t head = 64 * 1024;                 // the two head lines, newlines included
  std::uint64_t body = std::uint64_t{4} << 30;  // the JSON text and attachments together
};

struct FramedCall {
  std::string name;
  std::string args_json;
  std::vector<Bytes> attachments;
};

class CallFraming {
 public:
  enum class Step { NeedMore, Refused, Complete };

  // `body_size`: the size of the whole body, when the request tells it.
  explicit CallFraming(std::optional<std::uint64_t> body_size = std::nullopt, FramingLimits limits = {});

  // Where the next bytes are to be written. Empty once the call is refused or
  // complete; while more is needed, at most `most` bytes long and never empty.
  std::span<std::uint8_t> space(std::size_t most = SIZE_MAX);
  // `count` bytes were written at the start of space(); 0 means the body ended.
  Step received(std::size_t count);
  Step end() { return received(0); }

  // Copies `bytes` in through space() and received().
  Step feed(std::string_view bytes);

  Step step() const { return step_; }
  // Why the call was refused.
  const std::string& problem() const { return problem_; }
  // The call, once complete; leaves this empty.
  FramedCall take();

 private:
  enum class Phase { Head, Targets, Surplus, Over };

  Step refuse(std::string problem);
  bool parse_head(std::size_t head_size);
  // Distributes bytes already in hand over the targets.
  bool spill(std::string_view bytes);
  std::span<std::uint8_t> target_room(std::size_t most);
  void advance();

  std::optional<std::uint64_t> body_size_;
  FramingLimits limits_;
  Phase phase_ = Phase::Head;
  Step step_ = Step::NeedMore;
  std::string problem_;

  std::string head_;
  std::size_t head_filled_ = 0;
  std::size_t first_newline_ = std::string::npos;

  FramedCall call_;
  std::vector<std::uint64_t> declared_;  // the JSON text first, then each attachment
  std::size_t target_ = 0;
  std::uint64_t filled_ = 0;  // of the current target
  bool size_known_ = false;   // the body's size matches the head: its bytes are there
  std::uint8_t probe_ = 0;
};

}  // namespace sorvani::shell
