/*
 * Parses a bridge call piece by piece from a body delivered in chunks of any size. A caller writes
 * into space() and reports the count through received(), or lets feed() do both. The head is
 * collected first; parse_head() then turns it into a name and a list of lengths, spill() places
 * the body bytes that arrived along with it, and later bytes land directly in their final buffers.
 * Filling the last target is not yet success: Step::Complete comes when received(0) confirms that
 * no surplus byte follows. A refusal is final and drops the partial call.
 */
#include "shell/call_framing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace sorvani::shell {
namespace {

// A buffer of unknown fill grows by what it holds, at least this much at a time.
constexpr std::uint64_t kMinGrowth = 64 * 1024;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as the page's encodeURIComponent wrote it. A broken escape
// or a NUL byte makes it no name at all.
std::optional<std::string> decode_name(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // The sign and two digits must remain: "%2F" gives 2 * 16 + 15 = 47, a slash, while a
      // trailing "%2" is refused.
      if (text.size() - i < 3) return std::nullopt;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    name.push_back(c);
  }
  return name;
}

}  // namespace

CallFraming::CallFraming(std::optional<std::uint64_t> body_size, FramingLimits limits)
    : body_size_(body_size), limits_(limits) {}

CallFraming::Step CallFraming::refuse(std::string problem) {
  problem_ = std::move(problem);
  phase_ = Phase::Over;
  step_ = Step::Refused;
  // What was gathered goes now, not when the caller lets go of this.
  call_ = {};
  std::string().swap(head_);
  return step_;
}

std::span<std::uint8_t> CallFraming::space(std::size_t most) {
  if (most == 0) return {};
  switch (phase_) {
    case Phase::Head: {
      // Sized to the limit once, so head_filled_, not head_.size(), tells how much of it was
      // received.
      if (head_.size() < limits_.head) head_.resize(limits_.head);
      auto* data = reinterpret_cast<std::uint8_t*>(head_.data());
      return {data + head_filled_, std::min(most, limits_.head - head_filled_)};
    }
    case Phase::Targets: return target_room(most);
    case Phase::Surplus: return {&probe_, 1};
    case Phase::Over: return {};
  }
  return {};
}

CallFraming::Step CallFraming::received(std::size_t count) {
  switch (phase_) {
    case Phase::Head: {
      if (count == 0) return refuse("malformed bridge call");
      const std::size_t from = head_filled_;
      head_filled_ += count;
      std::size_t second = std::string::npos;
      // Only the new bytes are scanned; first_newline_ keeps its value when the two newlines
      // arrive in different chunks.
      for (std::size_t i = from; i < head_filled_; ++i) {
        if (head_[i] != '\n') continue;
        if (first_newline_ == std::string::npos) {
          first_newline_ = i;
        } else {
          second = i;
          break;
        }
      }
      if (second == std::string::npos) {
        if (head_filled_ >= limits_.head) return refuse("malformed bridge call");
        return step_;
      }
      if (!parse_head(second + 1)) return step_;
      // Moved to a local because spill() can end in refuse(), which frees head_ while the view
      // passed here still points at these bytes. The string is as long as the head limit, hence
      // the explicit length of the received part.
      const std::string head = std::exchange(head_, {});
      if (!spill(std::string_view(head).substr(second + 1, head_filled_ - second - 1))) return step_;
      advance();
      return step_;
    }
    case Phase::Targets:
      if (count == 0) return refuse("the call is shorter than it says");
      filled_ += count;
      advance();
      return step_;
    case Phase::Surplus:
      if (count != 0) return refuse("the call is longer than it says");
      phase_ = Phase::Over;
      step_ = Step::Complete;
      return step_;
    case Phase::Over: break;
  }
  return step_;
}

// Stops early on a refusal, leaving the rest unread. The loop never reports a count of 0, so the
// caller must still call end() after the last bytes to complete the call.
CallFraming::Step CallFraming::feed(std::string_view bytes) {
  while (!bytes.empty() && step_ == Step::NeedMore) {
    auto room = space(bytes.size());
    std::memcpy(room.data(), bytes.data(), room.size());
    bytes.remove_prefix(room.size());
    received(room.size());
  }
  return step_;
}

FramedCall CallFraming::take() { return std::exchange(call_, {}); }

bool CallFraming::parse_head(std::size_t head_size) {
  auto fail = [this](std::string problem) {
    refuse(std::move(problem));
    return false;
  };
  const std::string_view head(head_.data(), head_size);
  auto name = decode_name(head.substr(0, first_newline_));
  if (!name) return fail("malformed command name");
  call_.name = std::move(*name);

  const std::string too_large =
      "the call is too large: a call carries at most " + std::to_string(limits_.body) + " bytes";
  // Both newlines are left out: for "save\n2,3\n", head_size is 9 and first_newline_ is 4, so 9 -
  // 4 - 2 = 3 characters remain, "2,3".
  std::string_view list = head.substr(first_newline_ + 1, head_size - first_newline_ - 2);
  if (list.empty()) return fail("malformed length list");
  std::uint64_t total = 0;
  while (true) {
    const auto comma = list.find(',');
    const auto item = list.substr(0, comma);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (ec == std::errc::result_out_of_range) return fail(too_large);
    // The digits must fill the whole item, so a blank, a sign or an empty item, as after a
    // trailing comma, is malformed.
    if (ec != std::errc() || end != item.data() + item.size()) return fail("malformed length list");
    // Overflow-safe: neither side of the comparison can wrap.
    if (n > limits_.body - total) return fail(too_large);
    total += n;
    declared_.push_back(n);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }

  if (body_size_) {
    // Neither term can pass 2^63, so the sum does not wrap.
    const std::uint64_t expected = head_size + total;
    if (*body_size_ < expected) return fail("the call is shorter than it says");
    if (*body_size_ > expected) return fail("the call is longer than it says");
    size_known_ = true;
  }
  // The loop above stores at least one length, that of the JSON text, so the subtraction cannot
  // wrap.
  call_.attachments.resize(declared_.size() - 1);
  phase_ = Phase::Targets;
  return true;
}

// With lengths "2,0,3" and the bytes "abcde", "ab" goes to the JSON text, advance() skips the
// empty attachment, and "cde" fills the second one.
bool CallFraming::spill(std::string_view bytes) {
  while (!bytes.empty()) {
    advance();
    if (phase_ != Phase::Targets) {
      refuse("the call is longer than it says");
      return false;
    }
    auto room = target_room(bytes.size());
    std::memcpy(room.data(), bytes.data(), room.size());
    bytes.remove_prefix(room.size());
    filled_ += room.size();
  }
  return true;
}

void CallFraming::advance() {
  // A loop, because a zero-length target is complete as soon as it is reached. target_room()
  // relies on this: it needs a target that still lacks bytes, or its span would be empty.
  while (target_ < declared_.size() && filled_ == declared_[target_]) {
    ++target_;
    filled_ = 0;
  }
  if (phase_ == Phase::Targets && target_ == declared_.size()) phase_ = Phase::Surplus;
}

std::span<std::uint8_t> CallFraming::target_room(std::size_t most) {
  const std::uint64_t declared = declared_[target_];
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  auto grow = [&](auto& buffer) {
    // When the size is not known, a declared 200 KiB grows to 64, 128 and then 200 KiB, so a full
    // buffer has exactly the declared length. Resizing may move the buffer, which invalidates
    // spans handed out earlier.
    if (filled_ == buffer.size()) {
      // Known bytes are all there: the buffer takes its final size at once.
      const std::uint64_t step =
          size_known_ ? declared - filled_ : std::min(declared - filled_, std::max<std::uint64_t>(filled_, kMinGrowth));
      buffer.resize(static_cast<std::size_t>(filled_ + step));
    }
    data = reinterpret_cast<std::uint8_t*>(buffer.data());
    size = buffer.size();
  };
  if (target_ == 0)
    grow(call_.args_json);
  else
    grow(call_.attachments[target_ - 1]);
  return {data + filled_, std::min<std::size_t>(most, size - static_cast<std::size_t>(filled_))};
}

}  // namespace sorvani::shell
