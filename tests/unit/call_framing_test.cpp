// The bridge's call framing: what a body of bytes turns into however the
// bytes are split as they arrive, what gets refused and in which words, and
// that nothing is allocated ahead of the bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shell/call_framing.h"

namespace {

using sorvani::shell::CallFraming;
using sorvani::shell::FramingLimits;
using Step = CallFraming::Step;
using sorvani::Bytes;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Hands `body` over the way the bridge reads it: into the space offered, at
// most `chunk` bytes at a time, then the end.
CallFraming deliver(std::string_view body, std::size_t chunk, std::optional<std::uint64_t> body_size,
                    FramingLimits limits = {}) {
  CallFraming framing(body_size, limits);
  // Stops as soon as the step is no longer NeedMore, so the rest of a refused body is not offered.
  while (!body.empty() && framing.step() == Step::NeedMore) {
    // While more is needed the space must hold at least one byte, or n would be 0 and the body
    // would not shrink. It may be larger than what is left, hence the min.
    auto room = framing.space(chunk);
    EXPECT_FALSE(room.empty());
    const std::size_t n = std::min(room.size(), body.size());
    std::memcpy(room.data(), body.data(), n);
    body.remove_prefix(n);
    // Follows the copy, since it tells the framing how many bytes of that space are now filled.
    framing.received(n);
  }
  // A body that stops too early may still be waiting here; end tells the framing that nothing more
  // comes, which settles the step.
  if (framing.step() == Step::NeedMore) framing.end();
  return framing;
}

// One way of splitting a body: the largest piece to hand over, with SIZE_MAX meaning no cap, and
// whether the framing is told the total beforehand.
struct Delivery {
  std::size_t chunk;
  bool size_known;
};

// All at once, a byte at a time, in odd pieces; with the body's size told and not.
const Delivery kDeliveries[] = {{SIZE_MAX, false}, {1, false}, {7, false}, {65537, false},
                                {SIZE_MAX, true},  {1, true},  {7, true}};

std::string describe(const Delivery& d) {
  return "chunk " + std::to_string(d.chunk) + (d.size_known ? ", size known" : ", size unknown");
}

// A body is a percent-encoded name, a newline, comma-separated lengths, a newline, then the bytes
// those lengths cut up. The first length is for the JSON text and the rest are for attachments:
// 2,3,0,1 over {}abc and a newline gives {}, then abc, an empty attachment and the newline.
TEST(CallFraming, ReadsCallsHoweverTheBytesArrive) {
  const std::string big_json = "\"" + std::string(100000, 'j') + "\"";
  // 0xab alone is not valid UTF-8, so an attachment must pass through as raw bytes.
  const std::string big_attachment(300000, '\xab');
  const struct {
    const char* name;
    std::string body;
    std::string command;
    std::string json;
    std::vector<Bytes> attachments;
  } cases[] = {
      {"plain", "shell:is_fullscreen\n2\n{}", "shell:is_fullscreen", "{}", {}},
      {"escaped name", "plugin%3Awindow-state%7Csave%20it\n2\n{}", "plugin:window-state|save it", "{}", {}},
      {"name with raw UTF-8", "caf\xc3\xa9\n2\n{}", "caf\xc3\xa9", "{}", {}},
      {"attachments, one empty", "c\n2,3,0,1\n{}abc\n", "c", "{}", {bytes("abc"), {}, bytes("\n")}},
      {"no JSON text", "c\n0\n", "c", "", {}},
      {"newlines inside the JSON", "c\n4\n[\n\n]", "c", "[\n\n]", {}},
      {"JSON past the first read", "c\n" + std::to_string(big_json.size()) + "\n" + big_json, "c", big_json, {}},
      {"large attachment",
       "c\n2," + std::to_string(big_attachment.size()) + "\n{}" + big_attachment,
       "c",
       "{}",
       {bytes(big_attachment)}},
      {"leading zeros in a length", "c\n002\n{}", "c", "{}", {}},
  };
  for (const auto& c : cases) {
    for (const auto& d : kDeliveries) {
      SCOPED_TRACE(std::string(c.name) + ", " + describe(d));
      auto framing =
          deliver(c.body, d.chunk, d.size_known ? std::optional<std::uint64_t>(c.body.size()) : std::nullopt);
      ASSERT_EQ(framing.step(), Step::Complete) << framing.problem();
      auto call = framing.take();
      EXPECT_EQ(call.name, c.command);
      EXPECT_EQ(call.args_json, c.json);
      EXPECT_EQ(call.attachments, c.attachments);
    }
  }
}

// The limit is on the sum of the lengths and is judged before missing bytes count: 2^40 declared
// is too large, while 3 GiB is within the limit and so merely short. The lengths 2, 2^64 - 1 and 2
// would add up to 3 in 64 bits, so the sum must not be allowed to wrap.
TEST(CallFraming, RefusesBrokenCallsInClearWords) {
  const std::string malformed = "malformed bridge call";
  const std::string name = "malformed command name";
  const std::string list = "malformed length list";
  const std::string shorter = "the call is shorter than it says";
  const std::string longer = "the call is longer than it says";
  const std::string too_large = "the call is too large: a call carries at most 4294967296 bytes";
  const struct {
    const char* name;
    std::string body;
    std::string problem;
  } cases[] = {
      {"empty body", "", malformed},
      {"one head line", "c\n", malformed},
      {"no end to the length list", "c\n2", malformed},
      {"head past its limit", "c\n" + std::string(70000, '1'), malformed},
      {"escape cut short", "c%4\n2\n{}", name},
      {"escape not hex", "c%zz\n2\n{}", name},
      {"escaped NUL", "c%00\n2\n{}", name},
      {"raw NUL", std::string("c\0d\n2\n{}", 8), name},
      {"empty length list", "c\n\n{}", list},
      {"trailing comma", "c\n2,\n{}", list},
      {"leading comma", "c\n,2\n{}", list},
      {"negative length", "c\n-2\n{}", list},
      {"plus sign", "c\n+2\n{}", list},
      {"space", "c\n 2\n{}", list},
      {"not a number", "c\n2x\n{}", list},
      {"2^64 - 1", "c\n18446744073709551615\n{}", too_large},
      {"past 64 bits", "c\n18446744073709551616\n{}", too_large},
      {"lengths that wrap around", "c\n2,18446744073709551615,2\n{}", too_large},
      {"one past the limit in all", "c\n2,4294967295\n{}", too_large},
      {"JSON cut short", "c\n5\n{}", shorter},
      {"attachment cut short", "c\n2,4\n{}abc", shorter},
      {"declared 2^40", "c\n1099511627776\n{}", too_large},
      {"declared 3 GiB", "c\n3221225472\n{}", shorter},
      {"a byte after the JSON", "c\n2\n{}x", longer},
      {"a byte after an empty attachment", "c\n2,0\n{}x", longer},
      {"bytes after a large attachment", "c\n2,200000\n{}" + std::string(200000, 'a') + "surplus", longer},
  };
  for (const auto& c : cases) {
    for (const auto& d : kDeliveries) {
      SCOPED_TRACE(std::string(c.name) + ", " + describe(d));
      auto framing =
          deliver(c.body, d.chunk, d.size_known ? std::optional<std::uint64_t>(c.body.size()) : std::nullopt);
      ASSERT_EQ(framing.step(), Step::Refused);
      EXPECT_EQ(framing.problem(), c.problem);
      // A refused call offers no room, so a reading loop has nowhere to put further bytes.
      EXPECT_TRUE(framing.space().empty());
    }
  }
}

// The first limit is on the head, the second on the bytes after it. Lengths 4 and 6 reach 10
// exactly and pass; 5 and 6 make 11. The last head is 17 bytes, one past 16, and is refused as
// malformed although its lengths also add up to more than 10.
TEST(CallFraming, TheLimitsCanBeSet) {
  const FramingLimits limits{16, 10};
  EXPECT_EQ(deliver("c\n4,6\n{}{}abcdef", SIZE_MAX, std::nullopt, limits).step(), Step::Complete);
  auto over = deliver("c\n5,6\n", SIZE_MAX, std::nullopt, limits);
  EXPECT_EQ(over.problem(), "the call is too large: a call carries at most 10 bytes");
  EXPECT_EQ(deliver("command\n1,2,3,45\n", SIZE_MAX, std::nullopt, limits).problem(), "malformed bridge call");
}

TEST(CallFraming, AllocatesOnlyForBytesThatHaveCome) {
  const std::string head = "c\n1073741824\n";  // 1 GiB declared

  // Unknown size: room grows with what arrives, whatever was declared.
  CallFraming unknown;
  ASSERT_EQ(unknown.feed(head), Step::NeedMore);
  EXPECT_LE(unknown.space().size(), 64u * 1024);
  ASSERT_EQ(unknown.feed(std::string(1 << 20, 'x')), Step::NeedMore);
  // After 1 MiB of content the room is at most another 1 MiB, so growth is tied to the bytes
  // already held.
  EXPECT_LE(unknown.space().size(), 1u << 20);
  EXPECT_EQ(unknown.end(), Step::Refused);
  EXPECT_EQ(unknown.problem(), "the call is shorter than it says");

  // A known size that does not match the head: refused before any more bytes.
  CallFraming mismatched(head.size() + 2);
  // The size told leaves 2 bytes after the head, where the head asks for 2^30.
  EXPECT_EQ(mismatched.feed(head), Step::Refused);
  EXPECT_EQ(mismatched.problem(), "the call is shorter than it says");
  // One byte more than the head accounts for is enough for a refusal.
  CallFraming surplus(head.size() + (std::uint64_t{1} << 30) + 1);
  EXPECT_EQ(surplus.feed(head), Step::Refused);
  EXPECT_EQ(surplus.problem(), "the call is longer than it says");

  // A known size that matches: the bytes are there, so each buffer takes its
  // whole size at once and is read in one go.
  const std::string small_head = "c\n2,1048576\n";
  // The head, 2 bytes of JSON and an attachment of 1048576 bytes. Once the JSON is fed, the next
  // space is the whole attachment.
  CallFraming known(small_head.size() + 2 + (1 << 20));
  ASSERT_EQ(known.feed(small_head + "{}"), Step::NeedMore);
  EXPECT_EQ(known.space().size(), 1u << 20);
}

}  // namespace
