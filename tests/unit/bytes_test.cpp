#include "util/bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace sorvani {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::uint8_t pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + 7); }

// Grows as the call framing does, from small blocks to mapped ones and
// between mapped ones, and back down to nothing: what was written stays.
TEST(Bytes, GrowingAcrossBlockKindsKeepsTheBytes) {
  const std::size_t sizes[] = {
      0, 1, 64 * 1024, kLargeBlockBytes - 1, kLargeBlockBytes, kLargeBlockBytes + 1, 7 * kMiB, 50 * kMiB};
  Bytes bytes;
  std::size_t written = 0;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    bytes.resize(size);
    for (std::size_t i = written; i < size; ++i) bytes[i] = pattern(i);
    written = size;
    for (std::size_t i = 0; i < size; i += 4093) {
      ASSERT_EQ(bytes[i], pattern(i)) << "at " << i;
    }
    if (size) {
      ASSERT_EQ(bytes[size - 1], pattern(size - 1));
    }
    if (bytes.capacity() >= kLargeBlockBytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % kLargeBlockBytes, 0u) << "not on a huge page";
    }
  }
  Bytes moved = std::move(bytes);
  EXPECT_EQ(moved.size(), 50 * kMiB);
  moved.resize(3);
  moved.shrink_to_fit();
  EXPECT_EQ(moved, (Bytes{pattern(0), pattern(1), pattern(2)}));
}

}  // namespace
}  // namespace sorvani
